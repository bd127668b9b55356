#include "client/media/tool_command.h"

#include "platform/cmdline.h"

namespace media {

ToolCommand ToolCommand::FromText(const std::wstring& text) {
  ToolCommand command;
  command.text_ = text;
  command.arguments_ = win::SplitCommandLine(text);
  return command;
}

ToolCommand& ToolCommand::AddProgram(const std::wstring& program) {
  text_ += program;
  arguments_.push_back(program);
  return *this;
}

ToolCommand& ToolCommand::AddOptions(const std::wstring& options) {
  text_ += options;
  for (std::wstring& argument : win::SplitArguments(options)) {
    arguments_.push_back(std::move(argument));
  }
  return *this;
}

ToolCommand& ToolCommand::AddQuotedPath(const std::wstring& path) {
  text_ += L"\"" + path + L"\"";
  arguments_.push_back(path);
  return *this;
}

}  // namespace media
