// velmo: archives one TR-DOS file (Hobeta or plain) into a .vlm archive.
int main() { return 0; }
