#include <iostream>

#include "host/Host.hpp"
#include "tvservices/PrincipalClass.hpp"

namespace {

// The classes an extension's Info.plist may name, by the name it uses.
void registerPrincipalClasses() {}

}  // namespace

int main(int argc, char** argv) {
  registerPrincipalClasses();
  return topshelf::run(argc, argv, std::cout, std::cerr);
}
