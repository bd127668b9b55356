#include "platform/profile.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/filestore.h"
#include "platform/fold.h"

namespace win {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

std::wstring Trim(const std::wstring& s) { return detail::TrimBlanks(s); }

std::wstring Unquote(const std::wstring& v) {
  if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

enum class Kind { kOther, kSection, kKey };

struct Line {
  std::string raw;  // the bytes as they stand in the file
  std::string end;  // the line end that followed it: CR LF, LF, CR, NUL, or none at the end
  Kind kind = Kind::kOther;
  std::wstring name;   // section or key name, trimmed
  std::wstring value;  // key value, trimmed and unquoted
};

struct IniFile {
  std::vector<Line> lines;
  bool exists = false;
  bool bom = false;
  bool ansi = false;       // not UTF-8: read and written in the ANSI code page
  std::string eol = "\n";  // the file's line end for new lines: its first CR LF, LF or CR
};

// Splits a file's text into lines. A line ends at CR LF, LF or a lone CR, as Windows reads
// them, and at a NUL byte, so that a NUL hides nothing that follows it.
std::vector<std::pair<std::string, std::string>> SplitProfileLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t stop = text.find_first_of(std::string("\r\n\0", 3), start);
    if (stop == std::string::npos) {
      lines.emplace_back(text.substr(start), std::string());
      break;
    }
    const size_t endLength = text.compare(stop, 2, "\r\n") == 0 ? 2 : 1;
    lines.emplace_back(text.substr(start, stop - start), text.substr(stop, endLength));
    start = stop + endLength;
  }
  return lines;
}

std::wstring DecodeLine(const IniFile& f, const std::string& raw) {
  return f.ansi ? FromCodePage(CP_ACP, raw) : Utf8ToWide(raw);
}

std::string EncodeLine(const IniFile& f, const std::wstring& text) {
  return f.ansi ? ToCodePage(CP_ACP, text) : WideToUtf8(text);
}

void Classify(const IniFile& f, Line& line, bool inSection) {
  const std::wstring text = Trim(DecodeLine(f, line.raw));
  if (!text.empty() && text[0] == L'[') {
    const size_t close = text.find(L']');
    line.kind = Kind::kSection;
    line.name = Trim(text.substr(1, close == std::wstring::npos ? close : close - 1));
  } else if (inSection && !text.empty() && text[0] != L';') {
    const size_t eq = text.find(L'=');
    line.kind = Kind::kKey;
    line.name = Trim(text.substr(0, eq));
    if (eq != std::wstring::npos) line.value = Unquote(Trim(text.substr(eq + 1)));
  }
}

bool IsUtf8(const std::string& bytes) {
  return bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                              static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

IniFile Load(const std::string& path) {
  IniFile f;
  std::string text;
  if (detail::ReadWholeFile(path, text) != detail::ReadStatus::kOk) return f;
  f.exists = true;
  if (text.compare(0, 3, kBom) == 0) {
    f.bom = true;
    text.erase(0, 3);
  }
  f.ansi = !IsUtf8(text);
  bool inSection = false;
  bool eolSeen = false;
  for (auto& [raw, end] : SplitProfileLines(text)) {
    Line line;
    line.raw = std::move(raw);
    line.end = std::move(end);
    if (!eolSeen && !line.end.empty() && line.end[0] != '\0') {
      f.eol = line.end;
      eolSeen = true;
    }
    Classify(f, line, inSection);
    inSection = inSection || line.kind == Kind::kSection;
    f.lines.push_back(std::move(line));
  }
  return f;
}

std::string Serialize(const IniFile& f) {
  std::string out = f.bom ? kBom : "";
  for (const Line& line : f.lines) out += line.raw + (line.end.empty() ? f.eol : line.end);
  return out;
}

// The index of the first section of that name, or lines.size().
size_t FindSection(const IniFile& f, const std::wstring& name) {
  for (size_t i = 0; i < f.lines.size(); ++i) {
    if (f.lines[i].kind == Kind::kSection && detail::EqualsIgnoreCase(f.lines[i].name, name)) {
      return i;
    }
  }
  return f.lines.size();
}

// The end of the section that starts at `section`: the next section's line or the end.
size_t SectionEnd(const IniFile& f, size_t section) {
  size_t i = section + 1;
  while (i < f.lines.size() && f.lines[i].kind != Kind::kSection) ++i;
  return i;
}

size_t FindKey(const IniFile& f, size_t section, const std::wstring& key) {
  const size_t end = SectionEnd(f, section);
  for (size_t i = section + 1; i < end; ++i) {
    if (f.lines[i].kind == Kind::kKey && detail::EqualsIgnoreCase(f.lines[i].name, key)) return i;
  }
  return f.lines.size();
}

std::string PathOf(LPCWSTR fileName) { return WideToUtf8(fileName); }

// Copies a text into the caller's buffer with the cut rule; answers the characters copied.
DWORD CopyText(const std::wstring& text, LPWSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  const DWORD n = text.size() < size ? static_cast<DWORD>(text.size()) : size - 1;
  std::memcpy(out, text.data(), n * sizeof(wchar_t));
  out[n] = 0;
  return n;
}

// Copies names as a double-zero list with the cut rule; answers the characters copied.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  if (size == 1) {
    out[0] = 0;
    return 0;
  }
  std::wstring all;
  for (const std::wstring& name : names) {
    all += name;
    all.push_back(0);
  }
  if (all.size() + 1 <= size) {
    std::memcpy(out, all.data(), all.size() * sizeof(wchar_t));
    out[all.size()] = 0;
    if (all.empty()) out[1] = 0;
    return static_cast<DWORD>(all.size());
  }
  std::memcpy(out, all.data(), (size - 2) * sizeof(wchar_t));
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

bool HasLineBreak(LPCWSTR s) { return s && (std::wcschr(s, L'\n') || std::wcschr(s, L'\r')); }

DWORD ErrorFromErrno(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return ERROR_ACCESS_DENIED;
  if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return ERROR_CANTWRITE;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned,
                               DWORD size, LPCWSTR fileName) {
  std::wstring fallback = defaultValue ? defaultValue : L"";
  while (!fallback.empty() && fallback.back() == L' ') fallback.pop_back();
  if (!fileName) return CopyText(fallback, returned, size);
  const IniFile f = Load(PathOf(fileName));
  if (!f.exists) SetLastError(ERROR_FILE_NOT_FOUND);
  std::vector<std::wstring> names;
  if (!section) {
    for (const Line& line : f.lines) {
      if (line.kind == Kind::kSection) names.push_back(line.name);
    }
    return CopyList(names, returned, size);
  }
  const size_t s = FindSection(f, Trim(section));
  if (!key) {
    if (s < f.lines.size()) {
      const size_t end = SectionEnd(f, s);
      for (size_t i = s + 1; i < end; ++i) {
        if (f.lines[i].kind == Kind::kKey && !f.lines[i].name.empty()) {
          names.push_back(f.lines[i].name);
        }
      }
    }
    return CopyList(names, returned, size);
  }
  const size_t k = s < f.lines.size() ? FindKey(f, s, Trim(key)) : f.lines.size();
  return CopyText(k < f.lines.size() ? f.lines[k].value : fallback, returned, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
  if (!section || !key) return static_cast<UINT>(defaultValue);
  wchar_t buf[1024];
  // The empty default tells "missing or empty" apart from any real value.
  const DWORD n = GetPrivateProfileStringW(section, key, L"", buf, 1024, fileName);
  if (n == 0) return static_cast<UINT>(defaultValue);
  const wchar_t* p = buf;
  bool negative = false;
  if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
  UINT value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) value = value * 10 + static_cast<UINT>(*p - L'0');
  return negative ? 0u - value : value;
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  if (!section && !key && !value) return TRUE;  // "flush the cache": there is none
  if (!section || !fileName || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      std::wcschr(section, L']') || (key && std::wcschr(key, L'='))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = PathOf(fileName);
  detail::FolderLock lock(detail::FolderOf(path));
  if (!lock.Held()) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  IniFile f = Load(path);
  const std::wstring sectionName = Trim(section);
  size_t s = FindSection(f, sectionName);
  const bool found = s < f.lines.size();
  if (!key || !value) {
    if (!found) return TRUE;  // nothing to delete: the file stays as it is (or absent)
    if (!key) {
      f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(s),
                    f.lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(f, s)));
    } else {
      const size_t k = FindKey(f, s, Trim(key));
      if (k == f.lines.size()) return TRUE;
      f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(k));
    }
  } else {
    if (!found) {
      Line header;
      header.raw = EncodeLine(f, L"[" + sectionName + L"]");
      header.kind = Kind::kSection;
      header.name = sectionName;
      f.lines.push_back(std::move(header));
      s = f.lines.size() - 1;
    }
    const std::wstring keyName = Trim(key);
    Line line;
    line.kind = Kind::kKey;
    line.name = keyName;
    const size_t k = FindKey(f, s, keyName);
    if (k < f.lines.size()) line.name = f.lines[k].name;  // the key keeps its spelling
    line.raw = EncodeLine(f, line.name + L"=" + value);
    if (k < f.lines.size()) {
      line.end = f.lines[k].end;
      f.lines[k] = std::move(line);
    } else {
      // After the section's last non-blank line, so blank lines before the next section stay.
      size_t at = SectionEnd(f, s);
      while (at > s + 1 && Trim(DecodeLine(f, f.lines[at - 1].raw)).empty()) --at;
      f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    }
  }
  if (!detail::WriteFileAtomically(path, Serialize(f), 0644)) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

}  // namespace win
