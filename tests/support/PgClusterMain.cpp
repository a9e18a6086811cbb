// postgres_test_cluster: starts and stops the one PostgreSQL cluster of a CTest run (the fixture
// tests postgres_cluster_start and postgres_cluster_stop run it).
//
//   postgres_test_cluster start FILE   # writes the cluster's description to FILE ("none" without PostgreSQL)
//   postgres_test_cluster stop FILE
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "PgCluster.h"

using fourinarow::testing::PgCluster;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: postgres_test_cluster start|stop FILE\n";
    return 2;
  }
  const std::string command = argv[1];
  const std::string file = argv[2];
  std::stringstream previous;
  previous << std::ifstream(file).rdbuf();
  if (auto stale = PgCluster::Attach(previous.str())) stale->Stop();  // left by an earlier run
  std::remove(file.c_str());
  if (command == "stop") return 0;
  if (command != "start") {
    std::cerr << "usage: postgres_test_cluster start|stop FILE\n";
    return 2;
  }
  if (PgCluster::ServerBinDir().empty()) {
    std::ofstream(file) << "none\n";
    std::cout << PgCluster::UnavailableReason() << "\n";
    return 0;
  }
  std::string error;
  // The watchdog stops the cluster when CTest (this program's parent) ends, should the stop test not run.
  auto cluster = PgCluster::Start(getppid(), &error);
  if (!cluster) {
    std::cerr << "postgres_test_cluster: " << error << "\n";
    return 1;
  }
  std::ofstream(file) << cluster->Describe();
  std::cout << "PostgreSQL test cluster on 127.0.0.1:" << cluster->port() << "\n";
  // NOTE: outlives this program on purpose; the stop test (or the watchdog) ends it.
  cluster->Detach();
  return 0;
}
