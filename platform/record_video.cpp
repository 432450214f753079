#include "record_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
}

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "hostio.h"
#include "platform.h"
#include "window.h"

namespace platform::record_video {
namespace {

constexpr int kWidth = kScreenWidth * kScale;
constexpr int kHeight = kScreenHeight * kScale;
// A key frame every two seconds or so, for seeking in players.
constexpr int kKeyInterval = 140;
// The muxer's output buffer.
constexpr int kIoBufferBytes = 1 << 16;
// Pictures waiting for the encoder at most (64 KB each); a program that
// outruns the encoder for longer waits for it, so that no frame is lost.
constexpr size_t kQueuedPictures = 256;

// One picture for the encoder, with its time.
struct Job {
  std::vector<uint8_t> screen, dac;
  int64_t tick = 0, retraces = 0;
};

// One kind of video file: its container, encoder and pixel layout.
struct Kind {
  const char* extension;
  const char* container;  // the muxer's name
  const char* encoder;
  AVPixelFormat pixels;
};

constexpr Kind kKinds[] = {
    {".mp4", "mp4", "libx264", AV_PIX_FMT_YUV420P},
    {".webm", "webm", "libvpx-vp9", AV_PIX_FMT_YUV420P},
    {".mkv", "matroska", "ffv1", AV_PIX_FMT_BGR0},
};

const Kind* KindOf(const std::string& path) {
  for (const Kind& k : kKinds) {
    const size_t n = std::strlen(k.extension);
    if (path.size() <= n) continue;
    bool same = true;
    for (size_t i = 0; i < n; ++i) {
      char c = path[path.size() - n + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = same && c == k.extension[i];
    }
    if (same) return &k;
  }
  return nullptr;
}

// The program's thread hands each picture to an encoding thread, so that
// a frame costs the program a copy of the page, not its encoding. While
// that thread runs it alone touches the encoder, the muxer, the file and
// the error; the program's thread only before it starts and after it ends.

// FFmpeg's libraries are loaded when a video recording begins, not linked:
// a program that records no video never maps them and their many
// dependencies (nor needs them installed), and starts as fast as before.
#define DEMOS_AV_FUNCTIONS(X) \
  X(avcodec_find_encoder_by_name) \
  X(avformat_alloc_output_context2) \
  X(avcodec_alloc_context3) \
  X(av_frame_alloc) \
  X(av_packet_alloc) \
  X(avcodec_open2) \
  X(av_dict_set) \
  X(av_dict_free) \
  X(av_frame_get_buffer) \
  X(avformat_new_stream) \
  X(avcodec_parameters_from_context) \
  X(av_malloc) \
  X(av_free) \
  X(avio_alloc_context) \
  X(avformat_write_header) \
  X(avio_flush) \
  X(av_frame_make_writable) \
  X(avcodec_send_frame) \
  X(avcodec_receive_packet) \
  X(av_packet_rescale_ts) \
  X(av_interleaved_write_frame) \
  X(av_write_trailer) \
  X(av_freep) \
  X(avio_context_free) \
  X(avformat_free_context) \
  X(avcodec_free_context) \
  X(av_frame_free) \
  X(av_packet_free) \
  X(av_strerror) \
  X(av_log_set_level)

struct AvFunctions {
#define X(name) decltype(&::name) name = nullptr;
  DEMOS_AV_FUNCTIONS(X)
#undef X
};
AvFunctions av;

// Loads the libraries of the version the program was built against, once;
// empty, or why they cannot be used.
std::string LoadFfmpeg() {
  static bool tried = false;
  static std::string error;
  if (tried) return error;
  tried = true;
  const char* libraries[] = {
      "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
      "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
      "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
  };
  for (const char* library : libraries) {
    if (dlopen(library, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
      const char* why = dlerror();
      return error = std::string("FFmpeg's libraries are not installed (") + (why != nullptr ? why : library) + ")";
    }
  }
#define X(name)                                                         \
  av.name = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_DEFAULT, #name)); \
  if (av.name == nullptr) return error = "FFmpeg's libraries lack " #name;
  DEMOS_AV_FUNCTIONS(X)
#undef X
  return error;
}

struct Recorder {
  const Kind* kind = nullptr;  // null when not recording
  hostio::Output file;         // FILE.part, renamed to FILE at the end
  std::string error;           // the first failure; recording stops there
  std::atomic<bool> failed{false};  // error is set: no more pictures

  std::thread encoder;           // runs Encode while recording
  std::mutex queueLock;          // guards queue and ending
  std::condition_variable queueChanged;
  std::deque<Job> queue;         // pictures for the encoder, oldest first
  bool ending = false;           // no more pictures will come

  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // How long each frame sent to the encoder stands, in retraces, by its
  // time stamp: the encoder's packets come out later and take it from here.
  std::map<int64_t, int64_t> durations;

  bool running = false;  // in the graphics mode: frames count
  double lastMs = 0;     // clock reading of the last frame event (or Resume)
  double totalMs = 0;    // recorded graphics-mode time so far
  int64_t nextFree = 0;  // the first retrace no frame has taken yet

  // The newest picture, not yet sent: its length is known only when the
  // next one comes.
  bool havePending = false;
  int64_t pendingTick = 0;
  std::vector<uint8_t> pendingScreen, pendingDac;
};

// Never destroyed: Close may run from exit procedures late in the process.
Recorder& r = *new Recorder;

void Fail(const std::string& why) {
  if (r.error.empty()) r.error = why;
  r.failed = true;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av.av_strerror(code, text, sizeof text);
  return text;
}

// The muxer's bytes go through the output rule's file.
int WritePacket(void*, uint8_t* bytes, int count) {
  if (!r.error.empty()) return AVERROR(EIO);
  std::string why = r.file.Write(bytes, static_cast<size_t>(count));
  if (!why.empty()) {
    Fail(why);
    return AVERROR(EIO);
  }
  return count;
}

// Seeking, for the containers that go back to fill in sizes and indexes
// (only in a file of our own, never in a stream).
int64_t SeekFile(void*, int64_t offset, int whence) {
  const int fd = r.file.Fd();
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  whence &= ~AVSEEK_FORCE;
  const off_t at = lseek(fd, static_cast<off_t>(offset), whence);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// The tables of one picture's colours in the file's pixel layout.
struct Colours {
  uint8_t y[256], u[256], v[256];
  uint32_t bgr0[256];
};

// BT.601 in the studio range, as players assume for this size.
void MakeColours(const uint8_t* dac, Colours& c) {
  for (int i = 0; i < 256; ++i) {
    const double red = window::DacTo8(dac[i * 3] & 63);
    const double green = window::DacTo8(dac[i * 3 + 1] & 63);
    const double blue = window::DacTo8(dac[i * 3 + 2] & 63);
    auto clamp = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 16L, 240L)); };
    c.y[i] = static_cast<uint8_t>(std::clamp(std::lround(16 + (65.481 * red + 128.553 * green + 24.966 * blue) / 255), 16L, 235L));
    c.u[i] = clamp(128 + (-37.797 * red - 74.203 * green + 112.0 * blue) / 255);
    c.v[i] = clamp(128 + (112.0 * red - 93.786 * green - 18.214 * blue) / 255);
    c.bgr0[i] = static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 |
                static_cast<uint32_t>(red) << 16;
  }
}

// Fills the encoder's frame with the picture, enlarged by repetition.
void FillFrame(const uint8_t* screen, const uint8_t* dac) {
  Colours c;
  MakeColours(dac, c);
  AVFrame* f = r.frame;
  if (r.kind->pixels == AV_PIX_FMT_BGR0) {
    for (int y = 0; y < kScreenHeight; ++y) {
      const uint8_t* src = screen + y * kScreenWidth;
      auto* row = reinterpret_cast<uint32_t*>(f->data[0] + static_cast<ptrdiff_t>(y * kScale) * f->linesize[0]);
      for (int x = 0; x < kScreenWidth; ++x) std::fill_n(row + x * kScale, kScale, c.bgr0[src[x]]);
      for (int k = 1; k < kScale; ++k) std::memcpy(reinterpret_cast<uint8_t*>(row) + k * f->linesize[0], row, kWidth * 4);
    }
    return;
  }
  constexpr int kHalf = kScale / 2;  // the colour planes' enlargement
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* src = screen + y * kScreenWidth;
    uint8_t* luma = f->data[0] + static_cast<ptrdiff_t>(y * kScale) * f->linesize[0];
    uint8_t* blueDiff = f->data[1] + static_cast<ptrdiff_t>(y * kHalf) * f->linesize[1];
    uint8_t* redDiff = f->data[2] + static_cast<ptrdiff_t>(y * kHalf) * f->linesize[2];
    for (int x = 0; x < kScreenWidth; ++x) {
      std::memset(luma + x * kScale, c.y[src[x]], kScale);
      std::memset(blueDiff + x * kHalf, c.u[src[x]], kHalf);
      std::memset(redDiff + x * kHalf, c.v[src[x]], kHalf);
    }
    for (int k = 1; k < kScale; ++k) std::memcpy(luma + k * f->linesize[0], luma, kWidth);
    for (int k = 1; k < kHalf; ++k) {
      std::memcpy(blueDiff + k * f->linesize[1], blueDiff, kWidth / 2);
      std::memcpy(redDiff + k * f->linesize[2], redDiff, kWidth / 2);
    }
  }
}

// Hands the encoder's finished packets to the muxer.
void DrainPackets() {
  for (;;) {
    int code = av.avcodec_receive_packet(r.codec, r.packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
    if (code < 0) {
      Fail("video encoder: " + AvError(code));
      return;
    }
    auto found = r.durations.find(r.packet->pts);
    if (found != r.durations.end()) {
      r.packet->duration = found->second;
      r.durations.erase(found);
    }
    av.av_packet_rescale_ts(r.packet, r.codec->time_base, r.stream->time_base);
    r.packet->stream_index = r.stream->index;
    code = av.av_interleaved_write_frame(r.format, r.packet);
    if (code < 0) {
      Fail(r.error.empty() ? "cannot write the video: " + AvError(code) : r.error);
      return;
    }
  }
}

// Encodes one picture standing `retraces` retraces from retrace `tick`.
void EncodeOne(const Job& job) {
  if (!r.error.empty()) return;
  int code = av.av_frame_make_writable(r.frame);
  if (code < 0) {
    Fail("video frame: " + AvError(code));
    return;
  }
  FillFrame(job.screen.data(), job.dac.data());
  r.frame->pts = job.tick;
  r.durations[job.tick] = job.retraces;
  code = av.avcodec_send_frame(r.codec, r.frame);
  if (code < 0) {
    Fail("video encoder: " + AvError(code));
    return;
  }
  DrainPackets();
}

// The encoding thread: pictures until the recording ends.
void Encode() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(r.queueLock);
      r.queueChanged.wait(lock, [] { return !r.queue.empty() || r.ending; });
      if (r.queue.empty()) return;
      job = std::move(r.queue.front());
      r.queue.pop_front();
    }
    r.queueChanged.notify_all();
    EncodeOne(job);
  }
}

// Hands one picture to the encoding thread.
void Send(const uint8_t* screen, const uint8_t* dac, int64_t tick, int64_t retraces) {
  if (r.failed) return;
  r.nextFree = tick + retraces;
  Job job;
  job.screen.assign(screen, screen + kScreenBytes);
  job.dac.assign(dac, dac + 768);
  job.tick = tick;
  job.retraces = retraces;
  {
    std::unique_lock<std::mutex> lock(r.queueLock);
    r.queueChanged.wait(lock, [] { return r.queue.size() < kQueuedPictures; });
    r.queue.push_back(std::move(job));
  }
  r.queueChanged.notify_all();
}

// Ends the encoding thread once it has taken every picture.
void StopEncoder() {
  if (!r.encoder.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(r.queueLock);
    r.ending = true;
  }
  r.queueChanged.notify_all();
  r.encoder.join();
}

// The retrace a clock reading of recorded time falls on.
int64_t TickOf(double ms) { return std::llround(ms / kRetraceMs); }

void Advance(double ms) {
  if (ms > r.lastMs) r.totalMs += ms - r.lastMs;
  r.lastMs = ms;
}

// The pending picture goes to the encoder, standing until retrace `until`
// (at least one retrace).
void SendPending(int64_t until) {
  if (!r.havePending) return;
  r.havePending = false;
  Send(r.pendingScreen.data(), r.pendingDac.data(), r.pendingTick, std::max<int64_t>(1, until - r.pendingTick));
}

void KeepPending(const uint8_t* screen, const uint8_t* dac, int64_t tick) {
  r.pendingScreen.assign(screen, screen + kScreenBytes);
  r.pendingDac.assign(dac, dac + 768);
  r.pendingTick = tick;
  r.havePending = true;
}

void FreeAll() {
  if (r.format != nullptr) {
    if (r.format->pb != nullptr) {
      av.av_freep(&r.format->pb->buffer);
      av.avio_context_free(&r.format->pb);
    }
    av.avformat_free_context(r.format);
    r.format = nullptr;
  }
  av.avcodec_free_context(&r.codec);
  av.av_frame_free(&r.frame);
  av.av_packet_free(&r.packet);
  r.stream = nullptr;
  r.durations.clear();
}

// Sets up the encoder and the muxer for an open file; empty or why not.
std::string Start() {
  const AVCodec* encoder = av.avcodec_find_encoder_by_name(r.kind->encoder);
  if (encoder == nullptr) return std::string("this FFmpeg has no ") + r.kind->encoder + " encoder";
  if (av.avformat_alloc_output_context2(&r.format, nullptr, r.kind->container, nullptr) < 0 || r.format == nullptr) {
    return std::string("this FFmpeg has no ") + r.kind->container + " container";
  }
  r.codec = av.avcodec_alloc_context3(encoder);
  r.frame = av.av_frame_alloc();
  r.packet = av.av_packet_alloc();
  if (r.codec == nullptr || r.frame == nullptr || r.packet == nullptr) return "out of memory";
  AVCodecContext* c = r.codec;
  c->width = kWidth;
  c->height = kHeight;
  c->pix_fmt = r.kind->pixels;
  c->time_base = AVRational{static_cast<int>(kRetraceNum), static_cast<int>(kRetraceDen)};
  c->framerate = AVRational{static_cast<int>(kRetraceDen), static_cast<int>(kRetraceNum)};
  c->sample_aspect_ratio = AVRational{5, 6};
  c->gop_size = kKeyInterval;
  c->max_b_frames = 0;  // packets in the order of the pictures
  // Encoding 1280 x 800 at 70 pictures a second takes more than one core:
  // the encoders' own threads (H.264 a few pictures at once, the others in
  // slices or tiles of each picture).
  c->thread_count = 4;
  c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (r.kind->pixels == AV_PIX_FMT_YUV420P) {
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
  }
  if (r.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (std::strcmp(r.kind->encoder, "libx264") == 0) {
    av.av_dict_set(&options, "preset", "veryfast", 0);
    av.av_dict_set(&options, "crf", "14", 0);
    av.av_dict_set(&options, "rc-lookahead", "8", 0);
  } else if (std::strcmp(r.kind->encoder, "libvpx-vp9") == 0) {
    av.av_dict_set(&options, "deadline", "realtime", 0);
    av.av_dict_set(&options, "cpu-used", "8", 0);
    av.av_dict_set(&options, "crf", "12", 0);
    av.av_dict_set(&options, "b", "0", 0);
    av.av_dict_set(&options, "row-mt", "1", 0);
    av.av_dict_set(&options, "tile-columns", "2", 0);
  } else {
    av.av_dict_set(&options, "level", "3", 0);
    av.av_dict_set(&options, "slicecrc", "1", 0);
    av.av_dict_set(&options, "slices", "16", 0);
  }
  int code = av.avcodec_open2(c, encoder, &options);
  av.av_dict_free(&options);
  if (code < 0) return std::string("cannot start the ") + r.kind->encoder + " encoder: " + AvError(code);

  r.frame->format = c->pix_fmt;
  r.frame->width = c->width;
  r.frame->height = c->height;
  if ((code = av.av_frame_get_buffer(r.frame, 0)) < 0) return "video frame: " + AvError(code);

  r.stream = av.avformat_new_stream(r.format, nullptr);
  if (r.stream == nullptr) return "out of memory";
  r.stream->time_base = c->time_base;
  r.stream->sample_aspect_ratio = c->sample_aspect_ratio;
  if ((code = av.avcodec_parameters_from_context(r.stream->codecpar, c)) < 0) return AvError(code);

  auto* buffer = static_cast<uint8_t*>(av.av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return "out of memory";
  const bool seekable = !r.file.InPlace();
  r.format->pb = av.avio_alloc_context(buffer, kIoBufferBytes, 1, nullptr, nullptr, WritePacket,
                                    seekable ? SeekFile : nullptr);
  if (r.format->pb == nullptr) {
    av.av_free(buffer);
    return "out of memory";
  }
  r.format->pb->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  AVDictionary* muxing = nullptr;
  // A stream cannot go back to write the index: MP4 in fragments instead.
  if (!seekable && std::strcmp(r.kind->container, "mp4") == 0) {
    av.av_dict_set(&muxing, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  }
  code = av.avformat_write_header(r.format, &muxing);
  av.av_dict_free(&muxing);
  if (code < 0) return r.error.empty() ? "cannot write the video header: " + AvError(code) : r.error;
  av.avio_flush(r.format->pb);
  return r.error;
}

}  // namespace

bool IsVideoPath(const std::string& path) { return KindOf(path) != nullptr; }

std::string Open(const std::string& path) {
  Close();
  r.error.clear();
  r.failed = false;
  r.queue.clear();
  r.ending = false;
  r.running = false;
  r.lastMs = r.totalMs = 0;
  r.nextFree = 0;
  r.havePending = false;
  r.kind = KindOf(path);
  if (r.kind == nullptr) return "not a video file name (.mp4, .webm or .mkv)";
  if (std::string why = LoadFfmpeg(); !why.empty()) {
    r.kind = nullptr;
    return why;
  }
  av.av_log_set_level(AV_LOG_ERROR);
  std::string why = r.file.Open(path);
  if (why.empty()) why = Start();
  if (!why.empty()) {
    FreeAll();
    r.file.Abandon();
    r.kind = nullptr;
    return why;
  }
  // The run time's signal handlers run on the program's thread only: the
  // encoding thread starts with every signal blocked.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  r.encoder = std::thread(Encode);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return "";
}

bool IsOpen() { return r.kind != nullptr; }

void Resume(double ms) {
  if (r.kind == nullptr) return;
  r.running = true;
  r.lastMs = ms;
}

void Frame(double ms, const uint8_t* screen, const uint8_t* dac) {
  if (r.kind == nullptr || !r.running) return;
  Advance(ms);
  const int64_t due = TickOf(r.totalMs);
  if (r.havePending) {
    // On the pending picture's retrace, or the one after it: the next
    // free retrace; further on than that, the later picture replaces it.
    const int64_t tick = std::max(due, r.pendingTick + 1);
    if (tick - due > 1) {
      KeepPending(screen, dac, r.pendingTick);
      return;
    }
    SendPending(tick);
    KeepPending(screen, dac, tick);
    return;
  }
  KeepPending(screen, dac, std::max(due, r.nextFree));
}

void Pause(double ms, const uint8_t* screen, const uint8_t* dac) {
  if (r.kind == nullptr || !r.running) return;
  Advance(ms);
  // A stretch without a frame event shows the screen as it is.
  if (!r.havePending) KeepPending(screen, dac, r.nextFree);
  SendPending(TickOf(r.totalMs));
  r.running = false;
}

std::string Close() {
  if (r.kind == nullptr) return "";
  if (r.running) SendPending(TickOf(r.totalMs));
  r.running = false;
  StopEncoder();
  if (r.error.empty()) {
    int code = av.avcodec_send_frame(r.codec, nullptr);  // the end: the encoder empties
    if (code < 0) Fail("video encoder: " + AvError(code));
    DrainPackets();
  }
  if (r.error.empty()) {
    int code = av.av_write_trailer(r.format);
    if (code < 0) Fail(r.error.empty() ? "cannot end the video: " + AvError(code) : r.error);
  }
  if (r.format != nullptr && r.format->pb != nullptr) av.avio_flush(r.format->pb);
  FreeAll();
  if (r.error.empty()) {
    Fail(r.file.Commit());
  } else {
    r.file.Abandon();
  }
  r.kind = nullptr;
  r.havePending = false;
  return r.error;
}

void CloseFromSignal() {
  if (r.file.Fd() < 0) return;
  if (r.file.InPlace()) {
    r.file.CommitFromSignal();
  } else {
    r.file.AbandonFromSignal();
  }
}

}  // namespace platform::record_video
