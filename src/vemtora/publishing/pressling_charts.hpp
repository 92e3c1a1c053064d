#pragma once
// Chart blocks made into diagrams and local images inlined, in a rendered page body.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vemtora::pressling {

namespace fs = std::filesystem;

// Each chart and image step takes the body and gives it back (itself when it has
// nothing to change).
std::string process_mermaid_charts(std::string html_body);
std::string process_wavedrom_charts(std::string html_body);

using ImageEncoder = std::function<std::optional<std::string>(const fs::path& img_path)>;
// Local images as data URLs. A value is read as the renderer wrote it: character
// references, then percent escapes. A reference that cannot be given stays as it was;
// "not found" is said only where no file is (the encoder has said why it refused one).
std::string embed_images_in_html(std::string html_body, const fs::path& md_file,
                                 const ImageEncoder& encode_image_fn, bool is_debug = false);

// The data URLs of a run's images, from `encode`: a picture that many pages show (the
// figures a folder's notes share) is read and encoded once. Only what could be given is
// kept, and no more than `max_bytes` of it; an image that cannot be given is asked for
// again, so that each page that uses it says why.
class ImageUrls {
  public:
    explicit ImageUrls(ImageEncoder encode, std::size_t max_bytes = std::size_t{32} << 20)
        : encode_(std::move(encode)), max_bytes_(max_bytes) {}
    std::optional<std::string> operator()(const fs::path& img_path);

  private:
    ImageEncoder encode_;
    std::unordered_map<fs::path::string_type, std::string> urls_;
    std::size_t bytes_ = 0, max_bytes_;
};

// By the file's extension (case-insensitive): jpeg, gif, svg+xml, else png.
std::string image_mime_type(const fs::path& img_path);

}  // namespace vemtora::pressling
