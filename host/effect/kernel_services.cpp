// makeKernel, getHostFunction and the host blur it hands out. Every weight comes from
// the host's falloff profile (Host::FalloffProfile: exp(−4.5·u²) unless a test put its
// own), taken at u = distance / (radius + 1), so a kernel of radius r reaches out to
// ceil(r) pixels and its outermost weight is small but not 0.
#include "host_state.h"
#include "service_tables.h"
#include "world_access.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace standin {
namespace {

// The profile at distance d for a radius r, clamped to 0..1; 1 at the centre and 0 at
// and beyond r + 1.
double ProfileAt(FalloffProfileFn profile, double d, double radius) {
  if (d <= 0.0) return 1.0;
  if (d >= radius + 1.0) return 0.0;
  double f = profile(d / (radius + 1.0));
  return f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
}

// A negative or undefined radius counts as 0.
double UsableRadius(double radius) { return radius > 0.0 ? radius : 0.0; }

constexpr int32_t kLargestKernel = 65535;

// flags 3: one row of n = 2·ceil(r) + 1 weights; flags 0: n × n weights, row by row,
// by the distance of each pixel from the centre. Weights are
// round(255 · profile(d / (r + 1))), 255 at the centre, 0 from r + 1 on; n is written.
// Radius 0 gives the single weight 255. `one` (1.0 from every caller) is not used.
int32_t KMX_CALL MakeKernel(EffectRef, double radius, int32_t flags, double one, int32_t* n, int32_t* weights) {
  if (int32_t fault = Host::Get().Enter("makeKernel", "radius=" + DoubleText(radius) + " flags=" + Number(flags) +
                                                          " " + DoubleText(one))) {
    return fault;
  }
  double r = UsableRadius(radius);
  double size = 2.0 * std::ceil(r) + 1.0;
  if (n == nullptr || weights == nullptr || (flags != 0 && flags != 3) || size > kLargestKernel) {
    Host::Get().Misuse("makeKernel with flags other than 0 and 3, a radius too large, or no room for the answer");
    return kHostBadParameter;
  }
  FalloffProfileFn profile = Host::Get().FalloffProfile();
  int32_t count = static_cast<int32_t>(size);
  int32_t centre = count / 2;
  auto weight = [&](double d) { return static_cast<int32_t>(std::lround(255.0 * ProfileAt(profile, d, r))); };
  if (flags == 3) {
    for (int32_t k = 0; k < count; ++k) weights[k] = weight(std::abs(k - centre));
  } else {
    for (int32_t j = 0; j < count; ++j) {
      for (int32_t i = 0; i < count; ++i) weights[j * count + i] = weight(std::hypot(i - centre, j - centre));
    }
  }
  *n = count;
  return 0;
}

// The work space of one blur, kept from line to line.
struct LineSpace {
  std::vector<uint32_t> padded32, sums32;
  std::vector<uint64_t> padded64, sums64;
};

// sums[i] = Σ w[|k|]·p[i + k] over k = −reach..reach for the `length` pixels of a line
// whose channel stands in `padded` with `reach` pixels before and after it. The weights
// are symmetric, so each distance adds w[k]·(p[i − k] + p[i + k]), one distance at a time
// over the whole line (a loop the compiler turns into vector code).
template <typename Acc>
void SumLine(const Acc* padded, int32_t length, int32_t reach, const std::vector<int64_t>& w, Acc* sums) {
  const Acc centre = static_cast<Acc>(w[0]);
  const Acc* middle = padded + reach;
  for (int32_t i = 0; i < length; ++i) sums[i] = centre * middle[i];
  for (int32_t k = 1; k <= reach; ++k) {
    const Acc wk = static_cast<Acc>(w[k]);
    const Acc* before = middle - k;
    const Acc* after = middle + k;
    for (int32_t i = 0; i < length; ++i) sums[i] += wk * (before[i] + after[i]);
  }
}

// One channel of a line: into the padded buffer (the edge pixel repeated beyond the
// border, or zeros), the sums, and each sum divided by the kernel's sum, rounded. The
// quotient is below 256 and, unless whole, at least 1 / sum (sum < 2^34) from the next
// whole number, so the division in double precision truncates to the exact integer one.
template <typename Acc>
void BlurChannel(ArgbPixel* first, int32_t length, intptr_t step, int32_t channel, const std::vector<int64_t>& w,
                 int64_t sum, bool repeatEdges, std::vector<Acc>* padded, std::vector<Acc>* sums) {
  const int32_t reach = static_cast<int32_t>(w.size()) - 1;
  padded->resize(static_cast<size_t>(length) + 2 * static_cast<size_t>(reach));
  sums->resize(length);
  Acc* p = padded->data();
  for (int32_t i = 0; i < length; ++i) p[reach + i] = reinterpret_cast<const uint8_t*>(first + i * step)[channel];
  const Acc before = repeatEdges ? p[reach] : 0, after = repeatEdges ? p[reach + length - 1] : 0;
  for (int32_t k = 0; k < reach; ++k) {
    p[k] = before;
    p[reach + length + k] = after;
  }
  SumLine(p, length, reach, w, sums->data());
  const double divisor = static_cast<double>(sum);
  const int64_t half = sum / 2;
  for (int32_t i = 0; i < length; ++i) {
    const double n = static_cast<double>(static_cast<int64_t>((*sums)[i]) + half);
    reinterpret_cast<uint8_t*>(first + i * step)[channel] = static_cast<uint8_t>(static_cast<int64_t>(n / divisor));
  }
}

// One line (a row or a column) of `length` pixels, `step` pixels apart, blurred in place
// on the channels (byte offsets) given, with the symmetric weights w[0..reach]: sums in
// 32 bits where 255 times the kernel's sum fits them, else in 64.
void BlurLine(ArgbPixel* first, int32_t length, intptr_t step, const std::vector<int64_t>& w, int64_t sum,
              const std::vector<int32_t>& channels, bool repeatEdges, LineSpace* space) {
  if (length <= 0) return;
  const bool narrow = 255 * sum <= static_cast<int64_t>(UINT32_MAX);
  for (int32_t channel : channels) {
    if (narrow) {
      BlurChannel(first, length, step, channel, w, sum, repeatEdges, &space->padded32, &space->sums32);
    } else {
      BlurChannel(first, length, step, channel, w, sum, repeatEdges, &space->padded64, &space->sums64);
    }
  }
}

}  // namespace

// Blurs the buffer in place, rows first and then columns, with the separable kernel of
// weights 65536 · profile(k / (r + 1)) for k = 0..ceil(r) (65536 at the centre), each
// result the weighted sum divided by the sum of all weights, rounded, so a flat buffer
// stays flat. Only the channels whose BlurMode bits are set change, each on its own, on
// the bytes as stored (the host does not premultiply). With kBlurRepeatEdges the edge
// pixels repeat beyond the border, otherwise the border is surrounded by zeros (edges
// fade). Bits 0x20 and 0x40 change nothing here. Progress: after each row
// progress(done + rows so far, total), after each column progress(done + height +
// columns so far, total), done and total read from the span and never written; a nonzero
// answer (517 when the user stops) ends the blur and is answered.
int32_t KMX_CALL HostBlur(EffectInput* in, EffectOutput*, double radius, ProgressSpan* span, int32_t mode,
                          World* buffer) {
  std::string detail = "radius=" + DoubleText(radius) + " mode=" + Number(mode) +
                       (span ? " span=" + Number(span->done) + "/" + Number(span->total) : std::string(" span=NULL"));
  if (int32_t fault = Host::Get().Enter("hostBlur", detail)) return fault;
  if (buffer == nullptr || span == nullptr || std::ceil(UsableRadius(radius)) > kLargestKernel) {
    Host::Get().Misuse("hostBlur without a buffer or a progress span, or with a radius too large");
    return kHostBadParameter;
  }
  if (buffer->data == nullptr) return 0;
  double r = UsableRadius(radius);
  FalloffProfileFn profile = Host::Get().FalloffProfile();
  int32_t reach = static_cast<int32_t>(std::ceil(r));
  std::vector<int64_t> weights(reach + 1);
  int64_t sum = 0;
  for (int32_t k = 0; k <= reach; ++k) {
    weights[k] = std::lround(65536.0 * ProfileAt(profile, k, r));
    sum += k == 0 ? weights[k] : 2 * weights[k];
  }
  std::vector<int32_t> channels;  // byte offsets in memory order alpha, red, green, blue
  for (int32_t c = 0; c < 4; ++c) {
    if (mode & (1 << c)) channels.push_back(c);
  }
  bool repeat = (mode & kBlurRepeatEdges) != 0;
  int32_t done = span->done, total = span->total;
  intptr_t rowStep = buffer->rowBytes / 4;
  LineSpace line;
  for (int32_t y = 0; y < buffer->height; ++y) {
    BlurLine(PixelAt(*buffer, 0, y), buffer->width, 1, weights, sum, channels, repeat, &line);
    if (in != nullptr) {
      if (int32_t result = in->actions.progress(in->effectRef, done + y + 1, total)) return result;
    }
  }
  for (int32_t x = 0; x < buffer->width; ++x) {
    BlurLine(PixelAt(*buffer, x, 0), buffer->height, rowStep, weights, sum, channels, repeat, &line);
    if (in != nullptr) {
      if (int32_t result = in->actions.progress(in->effectRef, done + buffer->height + x + 1, total)) return result;
    }
  }
  return 0;
}

namespace {

// Selector −5 the falloff profile, −2 the host blur, 9 the scaled copy; a and b are only
// recorded. Besides "getHostFunction", each selector can be made to fail on its own
// under the fault name "getHostFunction <selector>".
int32_t KMX_CALL GetHostFunction(EffectRef, int32_t a, int32_t b, int32_t selector, void** fn) {
  std::string detail = "a=" + Number(a) + " b=" + Number(b) + " selector=" + Number(selector);
  if (int32_t fault = Host::Get().Enter("getHostFunction", detail)) return fault;
  if (int32_t fault = Host::Get().faults.Next("getHostFunction " + Number(selector))) return fault;
  if (fn == nullptr) {
    Host::Get().Misuse("getHostFunction without a place for the function");
    return kHostBadParameter;
  }
  switch (selector) {
    case kHostFunctionFalloffProfile:
      *fn = reinterpret_cast<void*>(Host::Get().FalloffProfile());
      return 0;
    case kHostFunctionBlur:
      *fn = reinterpret_cast<void*>(HostBlur);
      return 0;
    case kHostFunctionScaledCopy:
      *fn = reinterpret_cast<void*>(ScaledCopy);
      return 0;
    default:
      Host::Get().Misuse("getHostFunction with unknown selector " + Number(selector));
      return kHostBadParameter;
  }
}

}  // namespace

void FillKernelServices(HostUtilities* utils) {
  utils->makeKernel = MakeKernel;
  utils->getHostFunction = GetHostFunction;
}

}  // namespace standin
