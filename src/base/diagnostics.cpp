#include "base/diagnostics.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace zor {
namespace {

std::mutex gSinkLock;
TDiagnosticSink gSink;

}  // namespace

void WriteDiagnostic(std::string_view line) {
  TDiagnosticSink sink;
  {
    std::lock_guard guard(gSinkLock);
    sink = gSink;
  }
  std::string text(line);
  if (sink) {
    sink(text);
    return;
  }
  text += '\n';
  std::cerr << text << std::flush;  // one write, so lines of two threads do not mix
}

TDiagnosticSink SetDiagnosticSink(TDiagnosticSink sink) {
  std::lock_guard guard(gSinkLock);
  return std::exchange(gSink, std::move(sink));
}

struct TDiagnosticCapture::State {
  mutable std::mutex Lock;
  std::vector<std::string> Lines;
};

TDiagnosticCapture::TDiagnosticCapture() : Shared(std::make_shared<State>()) {
  Previous = SetDiagnosticSink([state = Shared](const std::string& line) {
    std::lock_guard guard(state->Lock);
    state->Lines.push_back(line);
  });
}

TDiagnosticCapture::~TDiagnosticCapture() {
  SetDiagnosticSink(std::move(Previous));
}

std::vector<std::string> TDiagnosticCapture::Lines() const {
  std::lock_guard guard(Shared->Lock);
  return Shared->Lines;
}

}  // namespace zor
