"""A stand-in for a job-control shell, for the terminal tests. It runs a
command as the foreground job of the terminal on its standard input, writes
"LEADER PROGRAM\\n" (the job's leader and the command's process ids) to the
descriptor REPORT, and exits with the job's status (128 + the number of the
signal that ended it).

    python3 job_shell.py REPORT COMMAND...
    python3 job_shell.py REPORT --wrapped CONTROL COMMAND...

Alone, the command leads its job, and the shell never touches the terminal's
settings, so a test sees them as the job left them.

With --wrapped, a process of the shell's leads the job and runs the command
as its child, as cmake or `sh -c` do, and the shell acts as bash does when
its job is stopped, on commands read line by line from the descriptor
CONTROL, answering each on REPORT:
    stop  stops the leader, takes the terminal back and sets settings of its
          own; only then stops the command (SIGTSTP, as Ctrl-Z sends), and
          waits until it is stopped: "stopped kept" if the shell's settings
          are still in force, "stopped overwritten" if not
    bg    continues the job without the terminal and waits until the command
          stops again, reading in the background; answers as stop does
    fg    hands the terminal back and continues the job: "continued"
At the end of CONTROL it waits for the job.
"""
import os
import signal
import sys
import termios
import time

from process_state import state_of

DEADLINE = 60  # seconds for the command to reach a state


def set_own_group():
    """The job's side of putting it in the foreground. The shell's side may
    come first, or too late, once the job has run a program (EACCES)."""
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)


def exit_status(status):
    return 128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)


def lead(command, tell):
    """The job's leader in --wrapped mode: runs the command as its child,
    tells the shell its process id and ends with its status."""
    program = os.fork()
    if program == 0:
        os.close(tell)
        os.execv(command[0], command)
    os.write(tell, f"{program}\n".encode())
    os.close(tell)
    _, status = os.waitpid(program, 0)
    os._exit(exit_status(status))


def stopped(pid):
    """Waits until a process (not a child of the shell) is stopped."""
    deadline = time.monotonic() + DEADLINE
    while state_of(pid) != "T":
        if time.monotonic() > deadline:
            raise SystemExit(f"job_shell: process {pid} not stopped within {DEADLINE} s")
        time.sleep(0.01)


def serve(control, report, leader, program, own_settings):
    """Carries out the commands of --wrapped mode."""
    with os.fdopen(control) as commands:
        for command in commands:
            command = command.strip()
            if command == "stop":
                os.kill(leader, signal.SIGTSTP)
                _, status = os.waitpid(leader, os.WUNTRACED)
                if not os.WIFSTOPPED(status):
                    raise SystemExit(f"job_shell: the leader ended: {status}")
                os.tcsetpgrp(0, os.getpgrp())
                termios.tcsetattr(0, termios.TCSANOW, own_settings)
                os.kill(program, signal.SIGTSTP)
            elif command == "bg":
                os.killpg(leader, signal.SIGCONT)
            elif command == "fg":
                os.tcsetpgrp(0, leader)
                os.killpg(leader, signal.SIGCONT)
                os.write(report, b"continued\n")
                continue
            else:
                raise SystemExit(f"job_shell: no such command: {command!r}")
            stopped(program)
            kept = termios.tcgetattr(0) == own_settings
            os.write(report, b"stopped kept\n" if kept else b"stopped overwritten\n")


def main():
    report, command = int(sys.argv[1]), sys.argv[2:]
    control = None
    if command[0] == "--wrapped":
        control, command = int(command[1]), command[2:]
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # so that it can hand the terminal over
    own_settings = termios.tcgetattr(0)
    own_settings[3] ^= termios.ECHOCTL  # unlike the job's, before and during the pause
    told, tell = os.pipe()
    job = os.fork()
    if job == 0:
        os.close(told)
        os.close(report)
        if control is not None:
            os.close(control)
        set_own_group()
        if control is not None:
            lead(command, tell)
        os.write(tell, f"{os.getpid()}\n".encode())
        os.close(tell)
        os.execv(command[0], command)
    os.close(tell)
    try:
        os.setpgid(job, job)  # either side may get there first, as in a shell
    except (PermissionError, ProcessLookupError):
        pass  # the job did it and has gone on (run its program, or ended)
    with os.fdopen(told) as pids:
        program = pids.readline().strip()
    if not program:
        _, status = os.waitpid(job, 0)
        raise SystemExit(f"job_shell: the job ended before it started its program: {status}")
    os.write(report, f"{job} {program}\n".encode())
    if control is not None:
        serve(control, report, job, int(program), own_settings)
    os.close(report)
    _, status = os.waitpid(job, 0)
    sys.exit(exit_status(status))


if __name__ == "__main__":
    main()
