// The layers' link probe: linked with one layer's library whole and the layers below it only
// (tests/CMakeLists.txt), it links only when no file of that layer calls into a layer above it or
// beside it. Running it does nothing more.
int main() { return 0; }
