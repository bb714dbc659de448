/*
 * Hands the command line to quon_main, whose result becomes the exit status.
 */
#include "app/app.h"

int main(int argc, char **argv) { return quon_main(argc, argv); }
