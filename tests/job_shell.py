"""A stand-in for a job-control shell, for the terminal tests. It runs a
command as the foreground job of the terminal on its standard input, writes
the job's process id to the descriptor given first, and exits with the job's
status (128 + the number of the signal that ended it). Unlike bash, it never
puts the terminal's settings back, so a test sees them as the job left them.

    python3 job_shell.py FD COMMAND...
"""
import os
import signal
import sys


def main():
    report, command = int(sys.argv[1]), sys.argv[2:]
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # so that it can hand the terminal over
    job = os.fork()
    if job == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.close(report)
        os.execv(command[0], command)
    os.setpgid(job, job)  # either side may get there first, as in a shell
    os.write(report, f"{job}\n".encode())
    os.close(report)
    _, status = os.waitpid(job, 0)
    sys.exit(128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status))


if __name__ == "__main__":
    main()
