// Placeholder so the simulator library has a translation unit.
namespace velomark::sim {
int simLibraryVersion() { return 1; }
}  // namespace velomark::sim
