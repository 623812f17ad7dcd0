// Program entry and start-up order.

int kelpMain(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 0;
}
