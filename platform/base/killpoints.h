// Kill points: the moments of a process's work at which a test may have it end as a kill -9 ends
// it, to show that the next process survives whatever this one was doing, as the machine's power
// cut shows it for the writes of an update. Every step that changes state the processes of a
// machine share is one: a root lock taken (the registry, the services, the driver's users, the
// settings, the driver store), an in-use mark or a named mutex taken, a shared record begun or
// ended, a file copied (once after its contents, once after its version resource), a durable
// file put in place or removed (durable_file.h), a program started, and each program or erase
// operation of a memory part of the simulated machine (before it begins), whose files every process
// of the machine shares.
//
// Off unless the environment says:
//   ROMSMITH_KILL_AT=N        the process ends with SIGKILL at its N-th point (from 1);
//   ROMSMITH_KILL_POINTS=FILE the process writes the number of points it has passed to FILE at
//                             each point, so that a test can spread its kills over a run.
// Only the process the test starts with them counts; the programs it starts in turn do not. The
// count covers every copy of the platform layer in the process (a program and the library it
// loads).
#pragma once

namespace plat {

void KillPoint();

}  // namespace plat
