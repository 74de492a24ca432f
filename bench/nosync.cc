// libnosync.so: preloaded by bench/run in its "nosync" mode, it makes fsync,
// fdatasync and syncfs return at once, so that the figure shows what a run
// costs without waiting for the disk. A measuring tool only: a run under it
// is not crash-safe.
extern "C" {
int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int syncfs(int) { return 0; }
}
