// GStreamer, its plugins and GLib keep what they load (the registry, the plugins, their types)
// for the life of the process; the leak checker of the sanitizer build is told about them, not
// about our own objects.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgstreamer-1.0.so\n"
         "leak:libgst\n"
         "leak:libav\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgmodule-2.0.so\n"
         "leak:liborc\n";
}
