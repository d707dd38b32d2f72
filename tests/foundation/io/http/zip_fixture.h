// Builds small zip archives for the extraction tests with minizip's writer.
#pragma once

#include <minizip/zip.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace zelko::test {

class zip_writer {
 public:
  explicit zip_writer(const std::string& path) : zf_(open(path)) {
    if (!zf_) throw std::runtime_error("zipOpen failed: " + path);
  }
  ~zip_writer() { close(); }
  zip_writer(const zip_writer&) = delete;
  zip_writer& operator=(const zip_writer&) = delete;

  // Adds an entry; a name ending in "/" is a folder. link makes the entry a
  // symbolic link (made on a Unix host) whose target is the data.
  zip_writer& add(const std::string& name, const std::string& data = "", bool link = false) {
    zip_fileinfo info{};
    unsigned mode = link ? (S_IFLNK | 0777) : (name.back() == '/' ? (S_IFDIR | 0755) : (S_IFREG | 0644));
    info.external_fa = static_cast<uLong>(mode) << 16;
    int rc = zipOpenNewFileInZip4(zf_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                  nullptr, 0, 3 << 8 /* made on Unix */, 0);
    if (rc != ZIP_OK) throw std::runtime_error("zipOpenNewFileInZip4 failed: " + name);
    if (!data.empty()) zipWriteInFileInZip(zf_, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zf_);
    return *this;
  }

  static zipFile open(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  }

  void close() {
    if (zf_) zipClose(zf_, nullptr);
    zf_ = nullptr;
  }

 private:
  zipFile zf_;
};

}  // namespace zelko::test
