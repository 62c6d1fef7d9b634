// A file request sent ahead: the one-trip request of the next file goes out on a connection
// before the reply to the current file's request has been read, so the server starts on the
// next file while this side still reads and installs the current one, and the link does not
// stand idle for a round trip between files.
//
// The server answers the requests of one connection one after the other, in the order they
// came, so the replies arrive in that order. While a request waits behind another, the
// connection cannot resume its session after a cut (a resumed session answers only the
// request it was working on), so its reconnect is held in the request sent ahead and given
// back once nothing waits behind the request being read. Any failure closes the connection
// instead; the file whose request was waiting is then asked for again, the usual way.
//
// A delta request may wait too. When its reply sends no usable delta while another request
// waits behind it, the file's whole-file request goes out behind that one, whose reply is
// then read and installed first, out of turn; the whole file's follows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "intercom/ic_connection.h"
#include "platform/file_system.h"
#include "update/delta_fetch.h"
#include "update/remote_file.h"

namespace zor {

struct TFetchAhead {
  std::string Name;  // as the caller named it
  std::string Area;
  TDownloadRecord Record;
  // The partial file to continue, when `Resumable`.
  std::unique_ptr<PositionedFile> Stream;
  bool Resumable = false;
  // The connection's reconnect, held while this request waits behind another.
  TConnectionEvent SuspendedReconnect;
  // Handed to the fetch of its file already: cut off, it is not handed out again.
  bool Claimed = false;
  // Set for a delta request (delta_fetch.h), whose reply may still send the file whole.
  std::optional<TDeltaFetchRequest> Delta;
  // Read and installed already, out of turn (`TRemoteFile::FetchWholeBehind`), with this
  // outcome; nothing waits on the connection for it any more.
  bool Done = false;
  bool Found = false;

  // Whether this is the request of `record`'s file.
  bool IsFor(const TDownloadRecord& record) const {
    return Record.LocalFile == record.LocalFile && Record.Area == record.Area &&
           Record.Name == record.Name;
  }
};

}  // namespace zor
