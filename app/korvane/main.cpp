// korvane: the desktop program. Everything it does is in the layers below;
// the arguments after the program name, joined by spaces, are the command
// line's rest (an image file to open).
#include "shell/startup.h"

int main(int argc, char** argv) { return KorvaneMain(argc, argv); }
