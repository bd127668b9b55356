// The command of one Codec tool run: the command text the client writes, and the argument
// vector the tool is started with.
//
// The client describes every tool run as one text ("ffmpeg.exe <options> -i "<source>" ...")
// that Windows would split again into arguments. A file name here may hold a double quote,
// blanks or a trailing backslash, and a text like `"a" -y "b.mp4"` would then add arguments
// (an extra output: a file overwritten). So a command keeps both:
//   - Text(): the client's text, byte for byte as the builders join it; the runners check it
//     (is there a command, is there a blank) and tests and logs read it;
//   - Arguments(): what the tool really gets. Option texts are split by the Windows argument
//     rules (win::SplitArguments), a path is always one element, whatever it holds.
// Element 0 stands for the program. The runners start the tool from the vector
// (win::CreateProcessWithArguments), never from the text.
//
//     ToolCommand c;
//     c.AddProgram(L"ffmpeg.exe").AddOptions(L" -y -i ").AddQuotedPath(source);
//     // Text():      ffmpeg.exe -y -i "<source>"
//     // Arguments(): {"ffmpeg.exe", "-y", "-i", "<source>"}
#pragma once

#include <string>
#include <vector>

namespace media {

class ToolCommand {
 public:
  ToolCommand() = default;
  // A command given as one text (a caller that has no paths to keep whole): its arguments are
  // the text split as Windows would split it (win::SplitCommandLine).
  static ToolCommand FromText(const std::wstring& text);

  // Appends `program` to the text as it stands, and as one element.
  ToolCommand& AddProgram(const std::wstring& program);
  // Appends option text; its arguments are the text split by the Windows argument rules. Blanks
  // around it belong to the text only.
  ToolCommand& AddOptions(const std::wstring& options);
  // Appends `path` in double quotes to the text, and `path` unchanged as one element.
  ToolCommand& AddQuotedPath(const std::wstring& path);

  const std::wstring& Text() const { return text_; }
  const std::vector<std::wstring>& Arguments() const { return arguments_; }

 private:
  std::wstring text_;
  std::vector<std::wstring> arguments_;
};

}  // namespace media
