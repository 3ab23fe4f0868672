#include "tests/support/fixture_server.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

void make_test_mp4(std::filesystem::path const& file, int seconds, std::string const& size) {
  std::string const command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + size +
                              ":rate=25 -f lavfi -i sine=frequency=440 -t " + std::to_string(seconds) +
                              " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make " + file.string());
}

