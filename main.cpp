#include "Program.h"

int main(int argc, char **argv)
{
    return vx::runProgram(argc, argv);
}
