// undrux PACKED OUT: expands a packed image (see expansion_run.h for the run itself).

#include <cstdio>

#include "undrux/expansion_run.h"

int main(int argc, char** argv) { return drux::runExpansion(argc, argv, stdout, stderr); }
