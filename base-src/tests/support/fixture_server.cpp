#include "tests/support/fixture_server.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace plumora {

void make_test_mp4(std::filesystem::path const& file, int seconds, std::string const& size) {
  std::string const command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + size +
                              ":rate=25 -f lavfi -i sine=frequency=440 -t " + std::to_string(seconds) +
                              " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make " + file.string());
}

std::string gzip(std::string const& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace plumora
