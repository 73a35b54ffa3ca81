// The size a memo picture announces in its header. Read from a file it is what the bytes give;
// a JPEG's size is decided by its first frame header, so a longer file never changes a size a
// shorter start already gave; and where libjpeg reads the header too, both agree.
#include <turbojpeg.h>

#include "canvas/picture_header.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<PictureSize> whole = PictureHeaderSize(bytes);
    if (whole) FUZZ_CHECK(whole->width >= 0 && whole->height >= 0);

    const std::optional<PictureSize> fromFile = ReadPictureHeaderSize(fuzz::WriteScratch("picture.jpg", bytes));
    FUZZ_CHECK(fromFile.has_value() == whole.has_value());
    if (whole) FUZZ_CHECK(fromFile->width == whole->width && fromFile->height == whole->height);

    if (size > 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        const std::optional<PictureSize> start = PictureHeaderSize(bytes.substr(0, size / 2));
        if (start) FUZZ_CHECK(whole && start->width == whole->width && start->height == whole->height);

        static tjhandle jpeg = tjInitDecompress();
        int width = 0, height = 0, subsampling = 0, colours = 0;
        // A stream that ends before its image passes as tables only: 0 x 0, no size.
        if (tjDecompressHeader3(jpeg, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                                &colours) == 0 && width > 0 && whole) {
            if (whole->width != width || whole->height != height)
                std::fprintf(stderr, "header says %ld x %ld, libjpeg %d x %d\n", whole->width, whole->height,
                             width, height);
            FUZZ_CHECK(whole->width == width && whole->height == height);
        }
    }
    return 0;
}
