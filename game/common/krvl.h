// Program flow from start-up to exit.
#pragma once

int Krvl_Main(int argc, char** argv);
