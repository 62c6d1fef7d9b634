// Local pipes as named pipes (see local_socket.h for who may connect). A pipe end or a
// listener is kept in a table under a number, so that the layers above hold numbers as they
// do for sockets. All I/O is overlapped, so that every wait can time out and a shutdown can
// end it: a pipe end keeps one read running into its own buffer (readable = bytes there or
// the end reached), and a send hands its bytes to a write running from the end's own buffer
// (writable = no write running), as a socket's buffers would.
#include "platform/local_socket.h"

#include <winsock2.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/runtime_dir.h"
#include "platform/socket.h"
#include "platform/win32/owner_check.h"
#include "platform/win32/wide_text.h"

namespace zor {
namespace {

// The sizes the system gives each direction of an instance, and the default wait.
constexpr DWORD kPipeBufferSize = 4096;
constexpr DWORD kPipeDefaultTimeoutMs = 8000;
// What one read or one write moves at most.
constexpr size_t kChunk = 64 * 1024;
// Instances a listener keeps waiting for clients at most (one at least).
constexpr int kMaxWaitingInstances = 4;
// How long a close lets a running write finish before it is cancelled.
constexpr DWORD kCloseWriteWaitMs = 5000;
// Rights of the local users on the pipe: read, write, set the read mode, but not
// FILE_CREATE_PIPE_INSTANCE (which generic write would give).
constexpr DWORD kClientRights = FILE_GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;

std::wstring PipeName(const std::string& path) {
  std::wstring name = win32::Wide(path);
  std::replace(name.begin(), name.end(), L'/', L'\\');
  return name;
}

bool IsBrokenPipe(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ||
         error == ERROR_NO_DATA || error == ERROR_NETNAME_DELETED || error == ERROR_BAD_PIPE;
}

// The security descriptor every instance gets: see local_socket.h.
class PipeSecurity {
 public:
  PipeSecurity() {
    const std::wstring self = win32::ProcessUserSidText();
    wchar_t rights[16];
    ::swprintf(rights, 16, L"0x%lx", static_cast<unsigned long>(kClientRights));
    // The owner is the server's user, which its clients check (an elevated administrator
    // would otherwise give the administrators, and some systems a group).
    std::wstring sddl;
    if (!self.empty()) sddl = L"O:" + self;
    sddl += L"D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)";
    if (!self.empty()) sddl += L"(A;;GA;;;" + self + L")";
    sddl += L"(A;;" + std::wstring(rights) + L";;;AU)";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &Descriptor, nullptr))
      Descriptor = nullptr;
  }
  ~PipeSecurity() {
    if (Descriptor != nullptr) ::LocalFree(Descriptor);
  }
  PipeSecurity(const PipeSecurity&) = delete;
  PipeSecurity& operator=(const PipeSecurity&) = delete;

  // Not inherited; nullptr when the descriptor could not be made (no pipe is then made
  // with the system's default list, which might admit others).
  SECURITY_ATTRIBUTES* Attributes() {
    if (Descriptor == nullptr) return nullptr;
    Attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), Descriptor, FALSE};
    return &Attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR Descriptor = nullptr;
  SECURITY_ATTRIBUTES Attributes_{};
};

// The result of an overlapped call once its event says it has ended: true with `n`, or
// false with the error (ERROR_IO_INCOMPLETE while it runs). The event is asked first, since
// the record itself may not say "pending" yet right after the call (Wine's does not).
bool OverlappedResult(HANDLE handle, OVERLAPPED& overlapped, DWORD& n) {
  if (::WaitForSingleObject(overlapped.hEvent, 0) != WAIT_OBJECT_0) {
    ::SetLastError(ERROR_IO_INCOMPLETE);
    return false;
  }
  return ::GetOverlappedResult(handle, &overlapped, &n, TRUE) != FALSE;
}

// The thread every overlapped read, write and wait for a client is started on. Windows ends
// the I/O a thread started when that thread ends; the transports start I/O on threads that
// come and go (a writer may finish while its last write still waits for the reader), so the
// calls are made on this one, which lives as long as the process. `Issue` returns once the
// call has been made, with its result and the thread's last error.
class IoIssuer {
 public:
  BOOL Issue(const std::function<BOOL()>& call, DWORD& lastError) {
    Request request{&call};
    {
      std::lock_guard lock(Lock);
      Queue.push_back(&request);
    }
    Wake.notify_all();
    std::unique_lock lock(Lock);
    Done.wait(lock, [&] { return request.Finished; });
    lastError = request.LastError;
    return request.Result;
  }

  static IoIssuer& Get() {
    // Never destroyed: its thread runs until the process ends.
    static IoIssuer* const issuer = new IoIssuer();
    return *issuer;
  }

 private:
  struct Request {
    const std::function<BOOL()>* Call;
    BOOL Result = FALSE;
    DWORD LastError = 0;
    bool Finished = false;
  };

  IoIssuer() {
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    for (;;) {
      Request* request = nullptr;
      {
        std::unique_lock lock(Lock);
        Wake.wait(lock, [&] { return !Queue.empty(); });
        request = Queue.front();
        Queue.pop_front();
      }
      const BOOL result = (*request->Call)();
      const DWORD lastError = ::GetLastError();
      {
        std::lock_guard lock(Lock);
        request->Result = result;
        request->LastError = lastError;
        request->Finished = true;
      }
      Done.notify_all();
    }
  }

  std::mutex Lock;
  std::condition_variable Wake, Done;
  std::deque<Request*> Queue;
};

// Makes `call` on the I/O thread and leaves its last error as this thread's.
BOOL IssueIo(const std::function<BOOL()>& call) {
  DWORD lastError = 0;
  const BOOL result = IoIssuer::Get().Issue(call, lastError);
  ::SetLastError(lastError);
  return result;
}

// A manual-reset event, signalled at first.
HANDLE NewEvent() {
  return ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

class PipeObject {
 public:
  virtual ~PipeObject() = default;
  virtual int Poll(int events, int milliseconds, int& error) = 0;
  virtual void Shutdown() = 0;
  virtual void Close() = 0;
};

// One connected end, a client's or one a listener handed out.
class PipeStream : public PipeObject {
 public:
  explicit PipeStream(HANDLE pipe)
      : Pipe(pipe), ReadEvent(NewEvent()), WriteEvent(NewEvent()), WakeEvent(NewEvent()) {
    ::ResetEvent(WakeEvent.Get());
    ReadBuffer.resize(kChunk);
  }
  ~PipeStream() override { Close(); }

  bool Valid() const { return ReadEvent.Valid() && WriteEvent.Valid() && WakeEvent.Valid(); }
  HANDLE Handle() const { return Pipe; }

  int64_t Receive(void* buffer, int64_t count, int& error) {
    std::lock_guard lock(ReadLock);
    if (Buffered() == 0) {
      FinishRead();
      StartRead();
    }
    if (Buffered() > 0) {
      const size_t n = std::min(Buffered(), static_cast<size_t>(std::max<int64_t>(count, 0)));
      std::memcpy(buffer, ReadBuffer.data() + ReadStart, n);
      ReadStart += n;
      if (Buffered() == 0) StartRead();
      return static_cast<int64_t>(n);
    }
    if (Ended) return 0;
    error = ReadError != 0 ? static_cast<int>(ReadError) : ERROR_IO_PENDING;
    return -1;
  }

  int64_t Send(const void* buffer, int64_t count, int& error) {
    std::lock_guard lock(WriteLock);
    FinishWrite();
    if (IsShut.load()) {
      error = WSAESHUTDOWN;
      return -1;
    }
    if (WriteError != 0) {
      error = static_cast<int>(WriteError);
      return -1;
    }
    if (Writing) {
      error = ERROR_IO_PENDING;
      return -1;
    }
    if (Pipe == INVALID_HANDLE_VALUE) {
      error = ERROR_BROKEN_PIPE;
      return -1;
    }
    const size_t n = std::min(kChunk, static_cast<size_t>(std::max<int64_t>(count, 0)));
    if (n == 0) return 0;
    WriteBuffer.assign(static_cast<const uint8_t*>(buffer),
                       static_cast<const uint8_t*>(buffer) + n);
    WriteDone = 0;
    if (!StartWrite()) {
      error = static_cast<int>(WriteError);
      WriteError = 0;
      return -1;
    }
    FinishWrite();
    return static_cast<int64_t>(n);
  }

  int Poll(int events, int milliseconds, int& error) override {
    int ready = Ready(events);
    if (ready != 0 || milliseconds == 0) return ready;
    HANDLE waits[3];
    DWORD count = 0;
    waits[count++] = WakeEvent.Get();
    if (events & kPollReadable) waits[count++] = ReadEvent.Get();
    if (events & kPollWritable) waits[count++] = WriteEvent.Get();
    const DWORD result = ::WaitForMultipleObjects(
        count, waits, FALSE, milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
    if (result == WAIT_FAILED) {
      error = static_cast<int>(::GetLastError());
      return -1;
    }
    return Ready(events);
  }

  int64_t BytesAvailable(int& error) {
    std::lock_guard lock(ReadLock);
    FinishRead();
    if (Buffered() > 0) return static_cast<int64_t>(Buffered());
    if (Ended || ReadError != 0 || Pipe == INVALID_HANDLE_VALUE) {
      error = ReadError != 0 ? static_cast<int>(ReadError) : ERROR_BROKEN_PIPE;
      return -1;
    }
    DWORD waiting = 0;
    if (!::PeekNamedPipe(Pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
      error = static_cast<int>(::GetLastError());
      return -1;
    }
    return waiting;
  }

  // Stops reading and wakes the waiting threads; a write already running goes on, so that
  // what was sent still arrives.
  void Shutdown() override {
    if (IsShut.exchange(true)) return;
    ::SetEvent(WakeEvent.Get());
    std::lock_guard lock(ReadLock);
    if (Reading) ::CancelIoEx(Pipe, &ReadOverlapped);
  }

  void Close() override {
    Shutdown();
    std::lock_guard writing(WriteLock);
    std::lock_guard reading(ReadLock);
    if (Pipe == INVALID_HANDLE_VALUE) return;
    // What a send took still goes out, unless the other end does not take it in time.
    const ULONGLONG deadline = ::GetTickCount64() + kCloseWriteWaitMs;
    FinishWrite();
    while (Writing) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= deadline ||
          ::WaitForSingleObject(WriteEvent.Get(), static_cast<DWORD>(deadline - now)) !=
              WAIT_OBJECT_0) {
        ::CancelIoEx(Pipe, &WriteOverlapped);
        break;
      }
      FinishWrite();
    }
    DWORD n = 0;
    if (Writing) {
      ::WaitForSingleObject(WriteEvent.Get(), INFINITE);  // cancelled: ends at once
      ::GetOverlappedResult(Pipe, &WriteOverlapped, &n, TRUE);
    }
    if (Reading) {
      ::WaitForSingleObject(ReadEvent.Get(), INFINITE);  // cancelled by the shutdown
      ::GetOverlappedResult(Pipe, &ReadOverlapped, &n, TRUE);
    }
    Writing = Reading = false;
    Ended = true;
    ::CloseHandle(Pipe);
    Pipe = INVALID_HANDLE_VALUE;
  }

 private:
  size_t Buffered() const { return ReadEnd - ReadStart; }

  int Ready(int events) {
    int ready = 0;
    if (events & kPollReadable) {
      std::lock_guard lock(ReadLock);
      if (Buffered() == 0) {
        FinishRead();
        StartRead();
      }
      if (Buffered() > 0 || Ended || IsShut.load()) ready |= kPollReadable;
      if (ReadError != 0) ready |= kPollReadable | kPollFailed;
    }
    if (events & kPollWritable) {
      std::lock_guard lock(WriteLock);
      FinishWrite();
      if (!Writing || IsShut.load()) ready |= kPollWritable;
      if (WriteError != 0) ready |= kPollWritable | kPollFailed;
    }
    return ready;
  }

  // Takes in a read that has ended. Under ReadLock.
  void FinishRead() {
    if (!Reading) return;
    DWORD n = 0;
    if (OverlappedResult(Pipe, ReadOverlapped, n)) {
      Reading = false;
      ReadStart = 0;
      ReadEnd = n;
      return;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_IO_INCOMPLETE) return;
    Reading = false;
    if (code == ERROR_OPERATION_ABORTED && !IsShut.load()) return;  // started again next time
    if (IsBrokenPipe(code) || code == ERROR_OPERATION_ABORTED) {
      Ended = true;  // the other end closed, or this one was shut down
    } else {
      ReadError = code;
    }
  }

  // Starts the next read when none runs and nothing waits in the buffer. Under ReadLock.
  void StartRead() {
    if (Reading || Buffered() > 0 || Ended || ReadError != 0) return;
    if (IsShut.load()) {
      Ended = true;
      return;
    }
    ReadStart = ReadEnd = 0;
    ReadOverlapped = OVERLAPPED{};
    ReadOverlapped.hEvent = ReadEvent.Get();
    ::ResetEvent(ReadEvent.Get());
    if (IssueIo([this] {
          return ::ReadFile(Pipe, ReadBuffer.data(), static_cast<DWORD>(ReadBuffer.size()), nullptr,
                            &ReadOverlapped);
        }) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      Reading = true;
      FinishRead();
      return;
    }
    const DWORD code = ::GetLastError();
    ::SetEvent(ReadEvent.Get());
    if (IsBrokenPipe(code)) {
      Ended = true;
    } else {
      ReadError = code;
    }
  }

  // Writes the rest of the buffer; false with WriteError when the write fails at once.
  // Under WriteLock.
  bool StartWrite() {
    WriteOverlapped = OVERLAPPED{};
    WriteOverlapped.hEvent = WriteEvent.Get();
    ::ResetEvent(WriteEvent.Get());
    // All that is left in one write, which the system finishes by itself (a send need not be
    // followed by a wait).
    const DWORD piece = static_cast<DWORD>(WriteBuffer.size() - WriteDone);
    if (!IssueIo([this, piece] {
          return ::WriteFile(Pipe, WriteBuffer.data() + WriteDone, piece, nullptr,
                             &WriteOverlapped);
        }) &&
        ::GetLastError() != ERROR_IO_PENDING) {
      WriteError = ::GetLastError();
      Writing = false;
      ::SetEvent(WriteEvent.Get());
      return false;
    }
    Writing = true;
    return true;
  }

  // Takes in a write that has ended, going on with the rest when it moved only a part (the
  // bytes a send took must all arrive). Under WriteLock.
  void FinishWrite() {
    while (Writing) {
      DWORD n = 0;
      if (!OverlappedResult(Pipe, WriteOverlapped, n)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_IO_INCOMPLETE) return;
        Writing = false;
        WriteError = code;
        return;
      }
      Writing = false;
      WriteDone += n;
      if (WriteDone >= WriteBuffer.size() || !StartWrite()) return;
    }
  }

  HANDLE Pipe;
  win32::Handle ReadEvent, WriteEvent, WakeEvent;
  std::atomic<bool> IsShut{false};

  std::mutex ReadLock;
  OVERLAPPED ReadOverlapped{};
  std::vector<uint8_t> ReadBuffer;
  size_t ReadStart = 0, ReadEnd = 0;
  bool Reading = false;
  bool Ended = false;
  DWORD ReadError = 0;

  std::mutex WriteLock;
  OVERLAPPED WriteOverlapped{};
  std::vector<uint8_t> WriteBuffer;
  size_t WriteDone = 0;  // bytes of WriteBuffer already written
  bool Writing = false;
  DWORD WriteError = 0;
};

// The server side of a name: instances waiting for clients.
class PipeListener : public PipeObject {
 public:
  PipeListener(std::wstring name, int backlog)
      : Name(std::move(name)),
        Waiting(std::clamp(backlog, 1, kMaxWaitingInstances)),
        WakeEvent(NewEvent()) {
    ::ResetEvent(WakeEvent.Get());
  }
  ~PipeListener() override { Close(); }

  // Makes the first instance, which fails when somebody already holds the name.
  bool Start(int& error) {
    std::lock_guard lock(Lock);
    if (!WakeEvent.Valid() || Security.Attributes() == nullptr) {
      error = static_cast<int>(::GetLastError());
      return false;
    }
    return AddInstance(true, error);
  }

  // A connected client's end, or nullptr with `error`.
  HANDLE Accept(int& error) {
    std::lock_guard lock(Lock);
    Refill();
    for (auto it = Instances.begin(); it != Instances.end(); ++it) {
      Instance& instance = **it;
      if (!instance.Connected) {
        DWORD n = 0;
        if (OverlappedResult(instance.Pipe, instance.Overlapped, n)) {
          instance.Connected = true;
        } else if (::GetLastError() != ERROR_IO_INCOMPLETE) {
          // A client that came and went at once: this instance is of no more use.
          ::CloseHandle(instance.Pipe);
          instance.Pipe = INVALID_HANDLE_VALUE;
          Instances.erase(it);
          Refill();
          error = ERROR_IO_PENDING;
          return nullptr;
        }
      }
      if (instance.Connected) {
        HANDLE pipe = instance.Pipe;
        instance.Pipe = INVALID_HANDLE_VALUE;
        Instances.erase(it);
        Refill();  // a new instance first, so that a client finds the name busy, not gone
        return pipe;
      }
    }
    error = Instances.empty() ? static_cast<int>(LastCreateError) : ERROR_IO_PENDING;
    return nullptr;
  }

  int Poll(int events, int milliseconds, int& error) override {
    if ((events & kPollReadable) == 0) return 0;
    std::vector<HANDLE> waits{WakeEvent.Get()};
    std::vector<std::shared_ptr<Instance>> held;  // their events stay open while waited on
    {
      std::lock_guard lock(Lock);
      if (Closed) return kPollFailed;
      Refill();
      for (const auto& instance : Instances) {
        if (instance->Connected) return kPollReadable;
        waits.push_back(instance->Overlapped.hEvent);
        held.push_back(instance);
      }
    }
    const DWORD result =
        ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                 milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
    if (result == WAIT_FAILED) {
      error = static_cast<int>(::GetLastError());
      return -1;
    }
    if (result == WAIT_TIMEOUT) return 0;
    return result == WAIT_OBJECT_0 ? kPollFailed : kPollReadable;
  }

  void Shutdown() override { ::SetEvent(WakeEvent.Get()); }

  void Close() override {
    std::lock_guard lock(Lock);
    if (Closed) return;
    Closed = true;
    ::SetEvent(WakeEvent.Get());
    for (const auto& instance : Instances) instance->Release();
    Instances.clear();
  }

 private:
  struct Instance {
    HANDLE Pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED Overlapped{};
    bool Connected = false;
    ~Instance() {
      Release();
      if (Overlapped.hEvent != nullptr) ::CloseHandle(Overlapped.hEvent);
    }
    // Ends the wait for a client and closes the instance.
    void Release() {
      if (Pipe == INVALID_HANDLE_VALUE) return;
      if (!Connected) {
        ::CancelIoEx(Pipe, &Overlapped);
        DWORD n = 0;
        ::WaitForSingleObject(Overlapped.hEvent, INFINITE);  // cancelled: ends at once
        ::GetOverlappedResult(Pipe, &Overlapped, &n, TRUE);
      }
      ::CloseHandle(Pipe);
      Pipe = INVALID_HANDLE_VALUE;
    }
  };

  // Tops the waiting instances up. Under Lock.
  void Refill() {
    int error = 0;
    while (!Closed && static_cast<int>(Instances.size()) < Waiting && AddInstance(false, error)) {
    }
  }

  bool AddInstance(bool first, int& error) {
    auto instance = std::make_shared<Instance>();
    instance->Overlapped.hEvent = NewEvent();
    if (instance->Overlapped.hEvent == nullptr) {
      error = static_cast<int>(::GetLastError());
      return false;
    }
    const DWORD openMode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD pipeMode =
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    instance->Pipe = ::CreateNamedPipeW(Name.c_str(), openMode, pipeMode, PIPE_UNLIMITED_INSTANCES,
                                        kPipeBufferSize, kPipeBufferSize, kPipeDefaultTimeoutMs,
                                        Security.Attributes());
    if (instance->Pipe == INVALID_HANDLE_VALUE) {
      DWORD code = ::GetLastError();
      // The name's first instance exists: somebody else listens on it.
      if (first && code == ERROR_ACCESS_DENIED) code = WSAEADDRINUSE;
      LastCreateError = code;
      error = static_cast<int>(code);
      return false;
    }
    ::ResetEvent(instance->Overlapped.hEvent);
    Instance* waiting = instance.get();
    if (IssueIo([waiting] { return ::ConnectNamedPipe(waiting->Pipe, &waiting->Overlapped); })) {
      instance->Connected = true;
    } else {
      const DWORD code = ::GetLastError();
      if (code == ERROR_PIPE_CONNECTED) {
        instance->Connected = true;
        ::SetEvent(instance->Overlapped.hEvent);
      } else if (code != ERROR_IO_PENDING) {
        // A client that is already gone again; this instance is no use.
        ::CloseHandle(instance->Pipe);
        instance->Pipe = INVALID_HANDLE_VALUE;
        error = static_cast<int>(code);
        return false;
      }
    }
    Instances.push_back(std::move(instance));
    return true;
  }

  const std::wstring Name;
  const int Waiting;
  win32::Handle WakeEvent;
  PipeSecurity Security;
  std::mutex Lock;
  std::vector<std::shared_ptr<Instance>> Instances;
  DWORD LastCreateError = ERROR_PIPE_BUSY;
  bool Closed = false;
};

// The numbers the layers above hold, far from the values of socket handles.
class PipeTable {
 public:
  int Add(std::shared_ptr<PipeObject> object) {
    std::lock_guard lock(Lock);
    const int id = Next++;
    if (Next == INT32_MAX - 1) Next = kFirst;
    Objects.emplace(id, std::move(object));
    return id;
  }
  std::shared_ptr<PipeObject> Find(int id) {
    std::lock_guard lock(Lock);
    const auto it = Objects.find(id);
    return it == Objects.end() ? nullptr : it->second;
  }
  std::shared_ptr<PipeObject> Remove(int id) {
    std::lock_guard lock(Lock);
    const auto it = Objects.find(id);
    if (it == Objects.end()) return nullptr;
    std::shared_ptr<PipeObject> object = std::move(it->second);
    Objects.erase(it);
    return object;
  }

 private:
  static constexpr int kFirst = 0x40000000;
  std::mutex Lock;
  std::unordered_map<int, std::shared_ptr<PipeObject>> Objects;
  int Next = kFirst;
};

PipeTable& Pipes() {
  static PipeTable table;
  return table;
}

template <class T>
std::shared_ptr<T> FindAs(int id) {
  return std::dynamic_pointer_cast<T>(Pipes().Find(id));
}

// The user SID of a process, copied; empty when it cannot be read.
std::vector<BYTE> ProcessSid(DWORD processId) {
  std::vector<BYTE> sid;
  win32::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  HANDLE token = nullptr;
  if (!process.Valid() || !::OpenProcessToken(process.Get(), TOKEN_QUERY, &token)) return sid;
  win32::Handle tokenHandle(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.assign(static_cast<BYTE*>(user), static_cast<BYTE*>(user) + ::GetLengthSid(user));
  }
  return sid;
}

// Whether the server end's owner is one nobody else can pose as: see local_socket.h.
bool IsTrustedPipeOwner(HANDLE pipe) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  std::unique_ptr<void, decltype(&::LocalFree)> release(descriptor, &::LocalFree);
  // Windows records an owner for every pipe; a system that records none (Wine, which runs
  // everything as one user) leaves nothing to tell apart.
  if (owner == nullptr) return true;
  for (const WELL_KNOWN_SID_TYPE machine :
       {WinLocalSystemSid, WinLocalServiceSid, WinNetworkServiceSid, WinBuiltinAdministratorsSid})
    if (::IsWellKnownSid(owner, machine)) return true;
  const std::vector<BYTE> self = ProcessSid(::GetCurrentProcessId());
  return !self.empty() && ::EqualSid(owner, const_cast<BYTE*>(self.data()));
}

}  // namespace

std::string LocalPipeFolder() {
  const std::string runtime = ZorRuntimeDir();
  if (runtime.empty()) return "//./pipe";
  // A folder of names for this runtime folder (FNV-1a of its path).
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : runtime) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return "//./pipe/zor-" + std::string(text);
}

int CreateLocalListener(const std::string& path, int backlog, int& error) {
  auto listener = std::make_shared<PipeListener>(PipeName(path), backlog);
  if (!listener->Start(error)) return -1;
  return Pipes().Add(std::move(listener));
}

int ConnectLocal(const std::string& path, int& error) {
  SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  // Identification only: the server may learn who connects, not act as that user.
  HANDLE pipe = ::CreateFileW(
      PipeName(path).c_str(), GENERIC_READ | kClientRights, 0, &noInherit, OPEN_EXISTING,
      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(::GetLastError());
    return -1;
  }
  if (!IsTrustedPipeOwner(pipe)) {
    ::CloseHandle(pipe);
    error = kLocalNotTrusted;
    return -1;
  }
  DWORD mode = PIPE_READMODE_BYTE | PIPE_WAIT;
  if (!::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
    error = static_cast<int>(::GetLastError());
    ::CloseHandle(pipe);
    return -1;
  }
  auto stream = std::make_shared<PipeStream>(pipe);
  if (!stream->Valid()) {
    error = static_cast<int>(::GetLastError());
    return -1;  // the stream closes the pipe
  }
  return Pipes().Add(std::move(stream));
}

int AcceptLocal(int listener, int& error) {
  const auto found = FindAs<PipeListener>(listener);
  if (!found) {
    error = WSAENOTSOCK;
    return -1;
  }
  HANDLE pipe = found->Accept(error);
  if (pipe == nullptr) return -1;
  auto stream = std::make_shared<PipeStream>(pipe);
  if (!stream->Valid()) {
    error = static_cast<int>(::GetLastError());
    return -1;
  }
  return Pipes().Add(std::move(stream));
}

int64_t LocalPeerUserId(int pipe) {
  const auto stream = FindAs<PipeStream>(pipe);
  ULONG processId = 0;
  if (!stream || !::GetNamedPipeClientProcessId(stream->Handle(), &processId)) return -1;
  std::vector<BYTE> sid = ProcessSid(processId);
  if (sid.empty()) return -1;
  const PSID user = sid.data();
  const UCHAR parts = *::GetSidSubAuthorityCount(user);
  if (parts == 0) return -1;
  return static_cast<int64_t>(*::GetSidSubAuthority(user, parts - 1));
}

void RemoveLocalName(const std::string&) {}

int64_t LocalReceive(int pipe, void* buffer, int64_t count, int& error) {
  const auto stream = FindAs<PipeStream>(pipe);
  if (!stream) {
    error = WSAENOTSOCK;
    return -1;
  }
  return stream->Receive(buffer, count, error);
}

int64_t LocalSend(int pipe, const void* buffer, int64_t count, int& error) {
  const auto stream = FindAs<PipeStream>(pipe);
  if (!stream) {
    error = WSAENOTSOCK;
    return -1;
  }
  return stream->Send(buffer, count, error);
}

int PollLocal(int pipe, int events, int milliseconds, int& error) {
  const auto object = Pipes().Find(pipe);
  if (!object) {
    error = WSAENOTSOCK;
    return -1;
  }
  return object->Poll(events, milliseconds, error);
}

int64_t LocalBytesAvailable(int pipe, int& error) {
  const auto stream = FindAs<PipeStream>(pipe);
  if (!stream) {
    error = WSAENOTSOCK;
    return -1;
  }
  return stream->BytesAvailable(error);
}

void ShutdownLocal(int pipe) {
  if (const auto object = Pipes().Find(pipe)) object->Shutdown();
}

void CloseLocal(int pipe) {
  if (const auto object = Pipes().Remove(pipe)) object->Close();
}

bool IsLocalNotFound(int error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsLocalBusy(int error) {
  return error == ERROR_PIPE_BUSY;
}

}  // namespace zor
