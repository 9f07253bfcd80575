/* sandbox_exec PROGRAM [ARGS]: runs PROGRAM under the parts of dyxd.service's
 * sandbox that a process can put on itself without systemd: no new
 * privileges, no writable and executable memory (MemoryDenyWriteExecute), and
 * a seccomp filter that, as the unit's filter does, refuses system calls of
 * other architectures (SystemCallArchitectures=native), sockets of families
 * other than AF_UNIX, AF_INET and AF_INET6 (RestrictAddressFamilies), the
 * privileged calls (SystemCallFilter=~@privileged), personality changes
 * (LockPersonality) and openat2, which some filters do not know (the runtime
 * walks paths itself then). Refused calls fail with EPERM, as
 * SystemCallErrorNumber=EPERM makes them. The user is changed before, by
 * setpriv. */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#endif
#ifndef PR_MDWE_REFUSE_EXEC_GAIN
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

#if defined(__x86_64__)
#define NATIVE_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define NATIVE_ARCH AUDIT_ARCH_AARCH64
#else
#error "sandbox_exec knows the audit architecture of x86-64 and arm64 only"
#endif

#define REFUSE BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM)
#define ALLOW BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)
/* If the call number is nr, refuse; else go on to the next check. */
#define DENY(nr) BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 1), REFUSE

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: sandbox_exec PROGRAM [ARGS]\n");
    return 2;
  }
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      /* socket(domain, ...): the three families only. */
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
      ALLOW,
      DENY(SYS_openat2),
      DENY(SYS_personality),
      DENY(SYS_mount),
      DENY(SYS_umount2),
      DENY(SYS_pivot_root),
      DENY(SYS_chroot),
      DENY(SYS_setuid),
      DENY(SYS_setgid),
      DENY(SYS_setreuid),
      DENY(SYS_setregid),
      DENY(SYS_setresuid),
      DENY(SYS_setresgid),
      DENY(SYS_setgroups),
      DENY(SYS_setfsuid),
      DENY(SYS_setfsgid),
      DENY(SYS_capset),
      DENY(SYS_fchown),
      DENY(SYS_fchownat),
#ifdef SYS_chown
      DENY(SYS_chown),
#endif
#ifdef SYS_lchown
      DENY(SYS_lchown),
#endif
      DENY(SYS_bpf),
      DENY(SYS_acct),
      DENY(SYS_open_by_handle_at),
      DENY(SYS_init_module),
      DENY(SYS_finit_module),
      DENY(SYS_delete_module),
      DENY(SYS_kexec_load),
      DENY(SYS_reboot),
      DENY(SYS_swapon),
      DENY(SYS_swapoff),
      DENY(SYS_sethostname),
      DENY(SYS_setdomainname),
      DENY(SYS_settimeofday),
      DENY(SYS_clock_settime),
      DENY(SYS_clock_adjtime),
      DENY(SYS_adjtimex),
      DENY(SYS_quotactl),
#ifdef SYS_iopl
      DENY(SYS_iopl),
#endif
#ifdef SYS_ioperm
      DENY(SYS_ioperm),
#endif
      ALLOW,
  };
  struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    perror("sandbox_exec: no_new_privs");
    return 1;
  }
  /* Kernels before 6.3 have no MDWE; there the rest of the sandbox still holds. */
  if (prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0 && errno != EINVAL) {
    perror("sandbox_exec: memory-deny-write-execute");
    return 1;
  }
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    perror("sandbox_exec: seccomp");
    return 1;
  }
  execv(argv[1], argv + 1);
  fprintf(stderr, "sandbox_exec: cannot run %s: %s\n", argv[1], strerror(errno));
  return 127;
}
