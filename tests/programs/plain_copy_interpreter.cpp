// A stand-in command interpreter whose COPY writes the destination in place and syncs nothing,
// as a plain copy program does: "/C COPY SOURCE DESTINATION", names relative to the current
// folder. It shows which syncs of a run the program itself must make.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  std::istringstream words(argv[2]);
  std::string command;
  std::string source;
  std::string destination;
  words >> command >> source >> destination;
  if (command != "COPY") return 1;
  const int in = ::open(source.c_str(), O_RDONLY);
  if (in < 0) return 1;
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 1;
  char buffer[65536];
  for (ssize_t got; (got = ::read(in, buffer, sizeof buffer)) > 0;) {
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put <= 0) return 1;
      done += put;
    }
  }
  ::close(out);
  ::close(in);
  std::puts("        1 file(s) copied");
  return 0;
}
