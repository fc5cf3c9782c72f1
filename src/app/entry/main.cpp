// tolvane: the program, with the running system's services and nothing widened.
#include "app/entry/program.h"

int main(int argc, char** argv) {
    tolvane::app::run_executable(argc, argv);
}
