// ffmpeg's libraries as the peer of the Targa and FLC/FLI modules: a still image
// encoded or decoded in memory by libavcodec, and every frame of an animation file
// decoded through libavformat. The decoded pixels stay in ffmpeg's own layout (BGR24
// for Targa, 8-bit indices with a palette for FLC), as a program using the library
// would take them; the checks convert them once.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// A codec context opened for one kind of work, kept for a benchmark's whole run.
class LibavCodec {
 public:
  LibavCodec(const LibavCodec&) = delete;
  LibavCodec& operator=(const LibavCodec&) = delete;
  ~LibavCodec() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }

  // A decoder of `id`, or an encoder of `id` for `width` x `height` BGR24 frames with
  // the encoder's private option `option` set to `value` (NULL: none).
  static LibavCodec Decoder(AVCodecID id) { return LibavCodec(avcodec_find_decoder(id), 0, 0, nullptr, 0); }
  static LibavCodec Encoder(AVCodecID id, int width, int height, const char* option, int64_t value) {
    return LibavCodec(avcodec_find_encoder(id), width, height, option, value);
  }
  LibavCodec(LibavCodec&& other) noexcept
      : context_(other.context_), packet_(other.packet_), frame_(other.frame_), ok_(other.ok_) {
    other.context_ = nullptr;
    other.packet_ = nullptr;
    other.frame_ = nullptr;
  }

  bool ok() const { return ok_; }

  // Decodes one whole image held in `bytes`; the frame stays valid until the next call.
  const AVFrame* Decode(const std::vector<uint8_t>& bytes) {
    av_packet_unref(packet_);
    if (av_new_packet(packet_, static_cast<int>(bytes.size())) < 0) return nullptr;
    std::memcpy(packet_->data, bytes.data(), bytes.size());
    if (avcodec_send_packet(context_, packet_) < 0) return nullptr;
    return avcodec_receive_frame(context_, frame_) < 0 ? nullptr : frame_;
  }

  // Encodes `bgr` (BGR24 rows, top to bottom, no padding) into *file.
  bool Encode(const std::vector<uint8_t>& bgr, std::vector<uint8_t>* file) {
    if (av_image_fill_arrays(frame_->data, frame_->linesize, bgr.data(), AV_PIX_FMT_BGR24, context_->width,
                             context_->height, 1) < 0 ||
        avcodec_send_frame(context_, frame_) < 0 || avcodec_receive_packet(context_, packet_) < 0) {
      return false;
    }
    file->assign(packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_);
    return true;
  }

 private:
  LibavCodec(const AVCodec* codec, int width, int height, const char* option, int64_t value) {
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (codec == nullptr || (context_ = avcodec_alloc_context3(codec)) == nullptr) return;
    if (width > 0) {
      context_->width = width;
      context_->height = height;
      context_->pix_fmt = AV_PIX_FMT_BGR24;
      context_->time_base = AVRational{1, 25};
      frame_->width = width;
      frame_->height = height;
      frame_->format = AV_PIX_FMT_BGR24;
    }
    if (option != nullptr && av_opt_set_int(context_->priv_data, option, value, 0) < 0) return;
    ok_ = packet_ != nullptr && frame_ != nullptr && avcodec_open2(context_, codec, nullptr) == 0;
  }

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool ok_ = false;
};

// Every frame of the animation file at `path` decoded in turn; `each` sees every
// decoded frame. False when the file does not open or a frame does not decode.
template <class Each>
bool LibavDecodeFile(const std::string& path, Each each) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return false;
  bool ok = avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1;
  AVCodecContext* context = nullptr;
  if (ok) {
    const AVCodec* codec = avcodec_find_decoder(format->streams[0]->codecpar->codec_id);
    context = codec == nullptr ? nullptr : avcodec_alloc_context3(codec);
    ok = context != nullptr && avcodec_parameters_to_context(context, format->streams[0]->codecpar) >= 0 &&
         avcodec_open2(context, codec, nullptr) == 0;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (ok && av_read_frame(format, packet) >= 0) {
    ok = avcodec_send_packet(context, packet) >= 0;
    av_packet_unref(packet);
    while (ok && avcodec_receive_frame(context, frame) == 0) each(*frame);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return ok;
}

}  // namespace bench
