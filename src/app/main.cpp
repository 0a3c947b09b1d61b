/*
 * Hands the arguments and Qt prompts to start, whose result becomes the exit code.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
    tellvane::QtStartupPrompts prompts;
    return tellvane::start(argc, argv, prompts);
}
