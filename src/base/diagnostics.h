// Where the program's diagnostic lines go when no window or log takes them: the standard
// error stream, one line at a time, unless a sink is set (tests capture the lines with one).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

using TDiagnosticSink = std::function<void(const std::string& line)>;

// Writes `line` (without its end of line) to the sink, or to standard error with one.
void WriteDiagnostic(std::string_view line);
// Sets the sink (an empty one restores standard error); answers the one it replaces.
TDiagnosticSink SetDiagnosticSink(TDiagnosticSink sink);

// Collects the diagnostic lines written while it lives.
class TDiagnosticCapture {
 public:
  TDiagnosticCapture();
  ~TDiagnosticCapture();
  TDiagnosticCapture(const TDiagnosticCapture&) = delete;
  TDiagnosticCapture& operator=(const TDiagnosticCapture&) = delete;

  std::vector<std::string> Lines() const;

 private:
  struct State;
  std::shared_ptr<State> Shared;
  TDiagnosticSink Previous;
};

}  // namespace zor
