// The program's entry point belongs to the framework, which runs the application object.
#include "platform/ui/winapp.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
