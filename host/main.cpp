#include <iostream>

#include "Quillmere/ContentProvider.hpp"
#include "host/Host.hpp"
#include "tvservices/PrincipalClass.hpp"

namespace {

// The classes an extension's Info.plist may name, by the name it uses.
void registerPrincipalClasses() {
  TVServices::registerPrincipalClass("Quillmere.ContentProvider",
                                     [] { return std::make_shared<Quillmere::ContentProvider>(); });
}

}  // namespace

int main(int argc, char** argv) {
  registerPrincipalClasses();
  return topshelf::run(argc, argv, std::cout, std::cerr);
}
