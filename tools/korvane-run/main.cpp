// korvane-run: the batch runner (being written).
int main() { return 2; }
