// TinyXML over texts of any origin: a text cut inside a character is read within its buffer,
// and a file is read as TinyXML's own LoadFile reads it.
#include "windowkit/xml_text.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/tests/temp_folder.h"

namespace DuiLib {
namespace {

// A copy of the bytes that ends where a page ends, the next page unreadable: a read past the
// bytes ends the process.
class BytesBeforeAGuardPage {
 public:
  explicit BytesBeforeAGuardPage(const std::string& bytes) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    pages_ = (bytes.size() + page_ - 1) / page_ + 1;
    base_ = static_cast<char*>(::mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) {
      base_ = nullptr;
      return;
    }
    char* guard = base_ + (pages_ - 1) * page_;
    ::mprotect(guard, page_, PROT_NONE);
    data_ = guard - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~BytesBeforeAGuardPage() {
    if (base_) ::munmap(base_, pages_ * page_);
  }
  BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
  BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;

  const char* data() const { return data_; }

 private:
  std::size_t page_ = 0;
  std::size_t pages_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

TEST(XmlText, ATextCutInsideACharacterIsReadWithinItsBuffer) {
  // Each of these, given to TinyXML with a single terminating zero, makes it read past it.
  const char* const cut[] = {
      "<a>\xe0",
      "<update>\xe0\xe0<\xe0",
      "<?xml version=\"1.0\"?><a>\xf0",
      "<?xml version=\"1.0\"?><a b=\"\xf0",
      "\xef\xbb\xbf<a>&\xf0",
      "\xef\xbb\xbf<a>\xf0\xf0",
  };
  for (const char* text : cut) {
    SCOPED_TRACE(text);
    for (TiXmlEncoding encoding : {TIXML_DEFAULT_ENCODING, TIXML_ENCODING_UTF8}) {
      const BytesBeforeAGuardPage buffer(XmlParseBuffer(text));
      ASSERT_NE(buffer.data(), nullptr);
      TiXmlDocument guarded;
      guarded.Parse(buffer.data(), nullptr, encoding);  // a read past the buffer ends the test
      TiXmlDocument parsed;
      EXPECT_EQ(ParseXmlText(parsed, text, encoding), !guarded.Error());
      EXPECT_EQ(parsed.Error(), guarded.Error());
    }
  }

  TiXmlDocument whole;
  ASSERT_TRUE(ParseXmlText(whole, "<a b=\"1\">\xe8\xbd\xac</a>", TIXML_ENCODING_UTF8));
  ASSERT_NE(whole.RootElement(), nullptr);
  EXPECT_STREQ(whole.RootElement()->Attribute("b"), "1");
  EXPECT_STREQ(whole.RootElement()->GetText(), "\xe8\xbd\xac");
  EXPECT_FALSE(ParseXmlText(whole, "not xml"));
  EXPECT_EQ(whole.RootElement(), nullptr) << "nothing is left of an earlier text";
}

TEST(XmlText, AFileIsReadAsTinyXmlReadsIt) {
  TempFolder folder;
  const std::string path = folder.Path("text.xml");
  const std::string files[] = {
      "<a>x\r\ny\rz\n</a>",
      "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a><b>1</b>\r\n<c/></a>\r\n",
      std::string("<a>x</a>\0<b/>", 12),
      "<a><b></a>",
  };
  for (const std::string& bytes : files) {
    SCOPED_TRACE(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    TiXmlDocument ours;
    TiXmlDocument theirs;
    EXPECT_EQ(LoadXmlFile(ours, path), theirs.LoadFile(path.c_str()));
    TiXmlPrinter oursPrinted;
    TiXmlPrinter theirsPrinted;
    ours.Accept(&oursPrinted);
    theirs.Accept(&theirsPrinted);
    EXPECT_EQ(std::string(oursPrinted.CStr()), std::string(theirsPrinted.CStr()));
  }

  // Files that hold no text: the reason TinyXML gives. (Its LoadFile takes a folder for a
  // file of the largest size and throws bad_alloc.)
  std::ofstream(path, std::ios::trunc).flush();
  std::filesystem::create_directory(folder.Path("folder.xml"));
  for (const std::string& name : {path, folder.Path("missing.xml"), folder.Path("folder.xml")}) {
    SCOPED_TRACE(name);
    TiXmlDocument document;
    EXPECT_FALSE(LoadXmlFile(document, name));
    EXPECT_EQ(document.RootElement(), nullptr);
    EXPECT_STRNE(document.ErrorDesc(), "");
  }
}

}  // namespace
}  // namespace DuiLib
