// The program's entry: everything happens in the game flow module.
int Krvl_Main(int argc, char** argv);

int main(int argc, char** argv) { return Krvl_Main(argc, argv); }
