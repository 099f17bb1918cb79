/* A library that is no external: it exports neither entry point. */
int neitherPluginAnswer(void) {
    return 42;
}
