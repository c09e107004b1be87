/*
 * Decodes JPEG files with libjpeg into PicturePlanes for the video encoder, and reads a picture's
 * mean brightness. In both cases libjpeg errors and warnings become a longjmp back to the caller's
 * setjmp. Decode reads the header, picks a scale with ScaleEighths and a layout with PlaneLayout.
 * It then fills one buffer either with raw component planes converted to video range
 * (ReadRawPlanes) or with RGB rows (ReadRows). MeanLuma decodes in grey at 1/8 scale and averages
 * the result. ApplyBrightnessGain remaps the bytes in place through 256-entry tables whose zero
 * point and limits follow the layout.
 */
#include "timelapse/picture_planes.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// The error manager has to be the first member: libjpeg hands back cinfo->err, and Fail casts it
// to Errors to reach the jump buffer.
struct Errors {
    jpeg_error_mgr base;
    std::jmp_buf resume;
};

// A warning (a cut-off file, corrupt data) ends the decoding as an error
// does: such a picture is skipped, not shown half grey.
[[noreturn]] void Fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->resume, 1);
}
// libjpeg reports warnings with a negative level, and those are made fatal. Trace messages, at
// level zero or above, are dropped.
void Message(j_common_ptr cinfo, int level) {
    if (level < 0) Fail(cinfo);
}

// Rounds up to a multiple of 16, e.g. 100 becomes 112 and 112 stays 112, so every stride is a
// multiple of 16.
int RoundUp16(long value) { return static_cast<int>((value + 15) & ~15L); }

using Layout = PicturePlanes::Layout;

// The video format of the file's own planes, or kRgb when it has none.
Layout PlaneLayout(const jpeg_decompress_struct& cinfo) {
    // A one-component grey file is taken as I420, and ReadRawPlanes adds neutral chroma planes for
    // it.
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1) return Layout::kI420;
    if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3) return Layout::kRgb;
    // Both chroma components must be sampled 1x1; the luma's factors then name the format, e.g.
    // luma 2x2 over chroma 1x1 is 4:2:0 (I420).
    for (int c = 1; c < 3; ++c) {
        if (cinfo.comp_info[c].h_samp_factor != 1 || cinfo.comp_info[c].v_samp_factor != 1)
            return Layout::kRgb;
    }
    const int h = cinfo.comp_info[0].h_samp_factor;
    const int v = cinfo.comp_info[0].v_samp_factor;
    if (h == 2 && v == 2) return Layout::kI420;
    if (h == 2 && v == 1) return Layout::kY42B;
    if (h == 1 && v == 1) return Layout::kY444;
    if (h == 4 && v == 1) return Layout::kY41B;
    return Layout::kRgb;
}

// Full range (0 to 255) to video range: luma 16 to 235, chroma 16 to 240.
struct RangeTables {
    unsigned char luma[256];
    unsigned char chroma[256];
    RangeTables() {
        for (int v = 0; v < 256; ++v) {
            // Rounded: (v*219+127)/255 maps 0 to 16 and 255 to 16+219=235.
            luma[v] = static_cast<unsigned char>(16 + (v * 219 + 127) / 255);
            chroma[v] =
                static_cast<unsigned char>(128 + ((v - 128) * 224 + (v < 128 ? -127 : 127)) / 255);
        }
    }
};

void ToVideoRange(unsigned char* bytes, std::size_t size, const unsigned char (&table)[256]) {
    for (std::size_t i = 0; i < size; ++i) bytes[i] = table[bytes[i]];
}

// The planes as libjpeg writes them: whole blocks wide and whole block rows
// high, so that its last rows never run past the memory. A grey picture's
// chroma planes are made here, neutral.
void ReadRawPlanes(jpeg_decompress_struct& cinfo, PicturePlanes& out) {
    // Each call of libjpeg's raw interface reads one iMCU row: max_v_samp_factor blocks of DCTSIZE
    // rows, e.g. 16 luma rows for 4:2:0.
    const int rows_per_call = cinfo.max_v_samp_factor * DCTSIZE;
    const int components = cinfo.num_components;
    out.plane_count = 3;
    std::size_t size = 0;
    for (int c = 0; c < components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        // Each plane is as wide as its whole blocks and as tall as all the iMCU rows, so libjpeg's
        // padding fits, e.g. 125 blocks give 1000 bytes and a stride of 1008.
        out.stride[c] = RoundUp16(static_cast<long>(comp.width_in_blocks) * DCTSIZE);
        out.offset[c] = size;
        size += static_cast<std::size_t>(out.stride[c]) * cinfo.total_iMCU_rows *
                comp.v_samp_factor * DCTSIZE;
    }
    // With colour planes, the luma is only the first plane; a grey file's single plane is all
    // luma.
    const std::size_t luma_size = components == 1 ? size : out.offset[1];
    std::size_t grey_chroma = 0;
    if (components == 1) {
        // Half the size, rounded up as 4:2:0 chroma is, e.g. 1001 rows give 501.
        const int chroma_rows = (static_cast<int>(cinfo.output_height) + 1) / 2;
        out.stride[1] = out.stride[2] = RoundUp16((static_cast<long>(cinfo.output_width) + 1) / 2);
        grey_chroma = static_cast<std::size_t>(out.stride[1]) * chroma_rows;
        out.offset[1] = size;
        out.offset[2] = size + grey_chroma;
        size += 2 * grey_chroma;
    }
    out.size = size;
    out.bytes.reset(new unsigned char[size]);
    // 4*DCTSIZE row pointers per component cover the tallest iMCU row libjpeg allows, since a
    // sampling factor is at most 4.
    JSAMPROW rows[3][4 * DCTSIZE];
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    while (cinfo.output_scanline < cinfo.output_height) {
        // The index of the iMCU row being read. Each component's row pointers point into its own
        // plane at that row times the component's rows per iMCU.
        const JDIMENSION first_row = cinfo.output_scanline / rows_per_call;
        for (int c = 0; c < components; ++c) {
            const int comp_rows = cinfo.comp_info[c].v_samp_factor * DCTSIZE;
            unsigned char* plane = out.bytes.get() + out.offset[c];
            for (int r = 0; r < comp_rows; ++r) {
                rows[c][r] =
                    plane + (static_cast<std::size_t>(first_row) * comp_rows + r) * out.stride[c];
            }
        }
        // A call that returns no rows counts as a failure.
        if (jpeg_read_raw_data(&cinfo, planes, rows_per_call) == 0)
            Fail(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    // The tables are built once. The range change runs after decoding, over whole planes including
    // their padding.
    static const RangeTables tables;
    ToVideoRange(out.bytes.get(), luma_size, tables.luma);
    if (components == 1) {
        // 128 is neutral chroma and is already in video range.
        std::memset(out.bytes.get() + out.offset[1], 128, 2 * grey_chroma);
    } else {
        ToVideoRange(out.bytes.get() + out.offset[1], size - out.offset[1], tables.chroma);
    }
}

void ReadRows(jpeg_decompress_struct& cinfo, PicturePlanes& out) {
    out.plane_count = 1;
    // Three bytes per pixel, with each row padded to a multiple of 16.
    out.stride[0] = RoundUp16(static_cast<long>(cinfo.output_width) * 3);
    out.size = static_cast<std::size_t>(out.stride[0]) * cinfo.output_height;
    out.bytes.reset(new unsigned char[out.size]);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            out.bytes.get() + static_cast<std::size_t>(cinfo.output_scanline) * out.stride[0];
        if (jpeg_read_scanlines(&cinfo, &row, 1) == 0) Fail(reinterpret_cast<j_common_ptr>(&cinfo));
    }
}

// The eighths libjpeg scales by: the fewest that still cover the size asked
// for in one direction.
int ScaleEighths(const jpeg_decompress_struct& cinfo, int cover_width, int cover_height) {
    // If no cover size is asked for, or the file is not larger in both directions, it decodes at
    // full size (8). Example: a 4000x3000 file covering 1280x720 gives 500x375 at 1/8, too small,
    // and 1000x750 at 2/8. Since 750 ≥ 720, the result is 2.
    const long width = cinfo.image_width;
    const long height = cinfo.image_height;
    if (cover_width <= 0 || cover_height <= 0 || width <= cover_width || height <= cover_height)
        return 8;
    for (int eighths = 1; eighths < 8; ++eighths) {
        if ((width * eighths + 7) / 8 >= cover_width || (height * eighths + 7) / 8 >= cover_height)
            return eighths;
    }
    return 8;
}

// Nothing with a destructor lives in here: a libjpeg error leaves by longjmp.
bool Decode(std::FILE* file, PicturePlanes& out, int cover_width, int cover_height) {
    // setjmp is placed after the error hooks are set and before jpeg_create_decompress. A failure
    // in any later libjpeg call returns to that branch, which drops the half-filled buffer.
    jpeg_decompress_struct cinfo;
    Errors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = Fail;
    errors.base.emit_message = Message;
    if (setjmp(errors.resume) != 0) {
        jpeg_destroy_decompress(&cinfo);
        out.bytes.reset();
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // A progressive file keeps all its coefficients while it decodes,
    // whatever the scale: beyond this, libjpeg fails instead.
    cinfo.mem->max_memory_to_use = kMaxDecodeBytes;
    jpeg_stdio_src(&cinfo, file);
    // The file's own size is recorded even when the picture is decoded scaled.
    jpeg_read_header(&cinfo, TRUE);
    out.file_width = static_cast<int>(cinfo.image_width);
    out.file_height = static_cast<int>(cinfo.image_height);
    const int eighths = ScaleEighths(cinfo, cover_width, cover_height);
    // Any scaling forces RGB; at full size, the layout follows the file's sampling.
    out.layout = eighths < 8 ? Layout::kRgb : PlaneLayout(cinfo);
    if (out.layout == Layout::kRgb) {
        // Scaled raw planes would come in the scaler's own sampling.
        cinfo.out_color_space = JCS_RGB;
        cinfo.scale_num = static_cast<unsigned int>(eighths);
        cinfo.scale_denom = 8;
    } else {
        cinfo.raw_data_out = TRUE;
    }
    jpeg_calc_output_dimensions(&cinfo);
    // Even the smallest scale of a file far beyond any camera is too much.
    if (static_cast<long>(cinfo.output_width) * cinfo.output_height * 3 > kMaxDecodeBytes)
        Fail(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    if (cinfo.raw_data_out) {
        ReadRawPlanes(cinfo, out);
    } else {
        ReadRows(cinfo, out);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // A zero-sized output also counts as not decoded.
    return out.width > 0 && out.height > 0;
}

// The same rules as Decode; nothing with a destructor lives in here either.
bool MeanLuma(std::FILE* file, double& mean) {
    jpeg_decompress_struct cinfo;
    Errors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = Fail;
    errors.base.emit_message = Message;
    // row is declared before setjmp so that the failure branch can free it; it is null until it is
    // allocated.
    unsigned char* row = nullptr;
    if (setjmp(errors.resume) != 0) {
        jpeg_destroy_decompress(&cinfo);
        delete[] row;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxDecodeBytes;
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Grey output gives luma directly at one byte per pixel, so a single row of output_width bytes
    // is enough.
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    row = new unsigned char[cinfo.output_width];
    double sum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) == 0) Fail(reinterpret_cast<j_common_ptr>(&cinfo));
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x) sum += row[x];
    }
    const double count = static_cast<double>(cinfo.output_width) * cinfo.output_height;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    delete[] row;
    // An empty output gives no mean rather than a division by zero.
    if (count <= 0) return false;
    mean = sum / count;
    return true;
}

void ApplyTable(unsigned char* bytes, std::size_t size, const unsigned char (&table)[256]) {
    for (std::size_t i = 0; i < size; ++i) bytes[i] = table[bytes[i]];
}

}  // namespace

std::optional<double> MeanPictureLuma(const std::string& path) {
    // The "e" in the mode is glibc's close-on-exec flag.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return std::nullopt;
    double mean = 0;
    const bool ok = MeanLuma(file, mean);
    std::fclose(file);
    return ok ? std::optional<double>(mean) : std::nullopt;
}

void ApplyBrightnessGain(PicturePlanes& picture, double gain) {
    // Without bytes, or with a gain within 0.001 of 1, the picture is left untouched.
    if (!picture.bytes || std::fabs(gain - 1.0) < 1e-3) return;
    // Each table scales the distance from `zero` by the gain and clamps the result, e.g. luma with
    // gain 2: 16 stays 16, 100 becomes 184 and 200 is clamped to 235.
    const auto make = [gain](unsigned char(&table)[256], int zero, int low, int high) {
        for (int v = 0; v < 256; ++v) {
            const long out = std::lround(zero + (v - zero) * gain);
            table[v] = static_cast<unsigned char>(std::clamp<long>(out, low, high));
        }
    };
    unsigned char luma[256];
    unsigned char chroma[256];
    if (picture.layout == Layout::kRgb) {
        // RGB values are scaled from 0.
        make(luma, 0, 0, 255);
        ApplyTable(picture.bytes.get(), picture.size, luma);
        return;
    }
    // Video range: black is 16, no colour is 128.
    make(luma, 16, 16, 235);
    // Chroma scales its distance from the neutral 128, so colour grows along with the luma, e.g.
    // gain 2 takes 140 to 152.
    make(chroma, 128, 16, 240);
    // Bytes before offset[1] are luma and everything from offset[1] to size is chroma, which also
    // holds for a grey file's added planes.
    ApplyTable(picture.bytes.get(), picture.offset[1], luma);
    ApplyTable(picture.bytes.get() + picture.offset[1], picture.size - picture.offset[1], chroma);
}

bool DecodePicturePlanes(const std::string& path, PicturePlanes& out, int cover_width,
                         int cover_height) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return false;
    // out is reset first, so no field from an earlier picture survives a failed decode.
    out = PicturePlanes{};
    const bool ok = Decode(file, out, cover_width, cover_height);
    std::fclose(file);
    return ok;
}
