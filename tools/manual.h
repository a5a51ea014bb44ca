// The manual page and the bash completion, made from the commands' own help texts so
// that they can never say other than `talvern CMD --help` does.
#pragma once

#include <cstdio>

// A man(7) page for talvern(1): the summary of every command, then each command's help.
void PrintManPage(FILE* out);
// A bash completion script: command names, then each command's options as its help
// text lists them, and file names.
void PrintBashCompletion(FILE* out);
