// shapefind: the template search demo.
#include "platform.h"
#include "shapefind.h"

namespace {

void Body() {
  shapefind::ModuleStartUp();
  shapefind::MainBlock();
}

}  // namespace

int main(int argc, char** argv) {
  return platform::Run(argc, argv, "shapefind", Body);
}
