#include "driver/driver.h"

int main(int argc, char** argv) { return mkdeck::run_mkdeck(argc, argv); }
