// Local pipes: the stream that the pipe transport and the server's pipe listener use, on
// one computer only. Pipe ends are numbers like socket descriptors, used through the calls
// below (never the socket calls of socket.h, since on Windows they are no sockets).
//
// POSIX: a pipe named N is the Unix stream socket N in the pipe folder; descriptors are
// non-blocking and closed on exec, and the calls below are the socket calls. Pipes connect
// different users (the server runs as its own user), so the folder is machine-wide but
// belongs to the server's user: made by the package or by the server with mode 0755, every
// user may connect, only its owner may create a name. A client connects only when nobody
// else can have put the name there: the folder is a real folder that only its owner may
// write to, and that owner is root, this user, or was the only one who could make it (its
// parent folder is writable by root or that owner alone); the socket belongs to the
// folder's owner, and so does the process at the other end (SO_PEERCRED). Otherwise the
// connect fails with `kLocalNotTrusted`. A listener refuses a folder of another user.
//
// Windows: a pipe named N is the named pipe \\.\pipe\N in byte mode with overlapped I/O,
// not inherited, refusing remote clients. Its access list admits the system, the
// administrators, the server's own user and the authenticated local users (these may read,
// write and set the read mode, but not create instances of the name), and denies network
// logons. A listener keeps a few instances waiting for clients, the first of them made as
// the name's first instance, so a name somebody else holds is refused. A client trusts a pipe
// only when its owner is the system, a service account, the administrators or this user
// (nobody else can make another user the owner); otherwise `kLocalNotTrusted`.
#pragma once

#include <cstdint>
#include <string>

namespace zor {

// $ZOR_RUNTIME_DIR/pipe when a runtime folder is set, else /run/zor/pipe. On Windows the
// pipe namespace, "//./pipe", with a folder of names of its own below it when a runtime
// folder is set (so that separate runtime folders never share a pipe name there either).
std::string LocalPipeFolder();

// The error of a connect refused because the name may have been put there by someone else.
inline constexpr int kLocalNotTrusted = -1000;

// Listens on `path`, replacing a stale socket file that nobody listens on. -1 with `error`
// on failure (EADDRINUSE when a live listener has the name).
int CreateLocalListener(const std::string& path, int backlog, int& error);
// Connects to `path`; -1 with `error` on failure (see the tests below).
int ConnectLocal(const std::string& path, int& error);
// The user id of the process at the other end of a connected pipe; -1 when unknown. On
// Windows the last part (the relative id) of that process's user SID.
int64_t LocalPeerUserId(int pipe);
// Removes the name a listener left behind (the socket file; nothing on Windows).
void RemoveLocalName(const std::string& path);

// A connected pipe end from a listener; -1 with `error` (a would-block error when no client
// waits: see ClassifySocketError).
int AcceptLocal(int listener, int& error);
// As SocketReceive/SocketSend: the bytes moved (0 read: the other end has closed), or -1
// with `error`.
int64_t LocalReceive(int pipe, void* buffer, int64_t count, int& error);
int64_t LocalSend(int pipe, const void* buffer, int64_t count, int& error);
// As PollSocket, on a pipe end or a listener (readable: a client waits).
int PollLocal(int pipe, int events, int milliseconds, int& error);
// Bytes waiting to be read, or -1 with `error`.
int64_t LocalBytesAvailable(int pipe, int& error);
// Ends both directions and wakes every thread waiting on the end.
void ShutdownLocal(int pipe);
// Closes a pipe end or a listener; bytes already sent still reach the other end.
void CloseLocal(int pipe);

// Nobody listens on the name.
bool IsLocalNotFound(int error);
// The listener's queue is full: try again later.
bool IsLocalBusy(int error);
// The name is there, but nothing says it is the server's (see above).
inline bool IsLocalNotTrusted(int error) {
  return error == kLocalNotTrusted;
}

}  // namespace zor
