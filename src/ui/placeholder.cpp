// The widget toolkit grows here.
namespace velomark::ui {
int uiLibraryVersion() { return 1; }
}  // namespace velomark::ui
