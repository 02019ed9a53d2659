// Records a JACK port as the floats it carries, bit for bit (jack_rec
// writes integers): `jack_float_rec PORT FILE SECONDS` writes SECONDS of
// the port's samples, native 32-bit floats, into FILE.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Recording {
  jack_port_t* port = nullptr;
  std::vector<float> samples;
  // Counts the samples already written. The release store in Process pairs with the acquire load
  // in main, so once main reads the full count it also sees the floats behind it.
  std::atomic<std::size_t> filled{0};
};

int Process(jack_nframes_t n, void* arg) {
  auto* r = static_cast<Recording*>(arg);
  const auto* in = static_cast<const float*>(jack_port_get_buffer(r->port, n));
  std::size_t at = r->filled.load(std::memory_order_relaxed);
  // Stops at whichever ends first, the block or the vector, so frames past the requested length
  // are dropped and later calls write nothing.
  for (jack_nframes_t i = 0; i < n && at < r->samples.size(); ++i) r->samples[at++] = in[i];
  r->filled.store(at, std::memory_order_release);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: jack_float_rec PORT FILE SECONDS\n");
    return 2;
  }
  jack_client_t* client = jack_client_open("float_rec", JackNoStartServer, nullptr);
  if (!client) {
    std::fprintf(stderr, "jack_float_rec: no JACK server\n");
    return 1;
  }
  Recording r;
  // Sized before the client is activated, so the callback neither allocates nor sees the vector
  // move. For example, 0.5 seconds at 48000 Hz gives 24000 floats.
  r.samples.resize(std::size_t(std::atof(argv[3]) * jack_get_sample_rate(client)));
  r.port = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client, Process, &r);
  if (!r.port || jack_activate(client) != 0 ||
      jack_connect(client, argv[1], jack_port_name(r.port)) != 0) {
    std::fprintf(stderr, "jack_float_rec: cannot record %s\n", argv[1]);
    return 1;
  }
  // The callback signals nothing; main polls every 10 ms until the vector is full, then closes the
  // client before it reads the samples.
  while (r.filled.load(std::memory_order_acquire) < r.samples.size())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  jack_client_close(client);
  std::FILE* f = std::fopen(argv[2], "wb");
  const bool written =
      f && std::fwrite(r.samples.data(), sizeof(float), r.samples.size(), f) == r.samples.size();
  if (f && std::fclose(f) != 0) return 1;
  return written ? 0 : 1;
}
