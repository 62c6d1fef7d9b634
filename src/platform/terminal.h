// Terminals: whether an output stream is one (progress can then be redrawn in place on one
// line), and what text they show.
#pragma once

#include <cstdio>

namespace zor {

bool IsTerminal(std::FILE* stream);

// Makes a console show the program's UTF-8 output as text (Windows reads a console's bytes in
// its own code page, where Chinese names came out garbled); nothing to do elsewhere.
void UseUtf8Console();

}  // namespace zor
