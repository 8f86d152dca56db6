/* A virtual sound card as an ALSA external control plugin. Its element values live in
 * a text file ("name=v0,v1" per line) that every process using the card shares:
 * writers replace it as temporary file + rename, readers reload it when its identity
 * changes, and an inotify descriptor on its directory wakes subscribers, which then
 * get one VALUE event per element that changed since they last looked.
 *
 * Configuration (ctl.NAME { type vcard ... }):
 *   file "/abs/dir/state"   the state file; its directory must exist (required)
 *   omit "Line,CD"          leave out the elements of these base names
 *   capture "enum"          a Capture Source enumeration (default), or
 *   capture "switches"      per-source capture switches instead
 *   name "Virtual Card"     the card's name
 * A missing directory, or a state file that disappears while open, makes the card
 * vanish: opening fails and every access answers -ENODEV.
 *
 * For tests: while a file named "fail-events" exists in the directory, reading events
 * fails with -EIO and leaves the poll descriptor readable, and each failure appends
 * one byte to that file; while "count-opens" exists, each open appends one byte. */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum vc_kind { VC_INT, VC_BOOL, VC_ENUM };
enum vc_style { VC_ALWAYS, VC_ENUM_ONLY, VC_SWITCHES_ONLY };

struct vc_def {
  const char* name;
  const char* base; /* what "omit" matches */
  enum vc_kind kind;
  unsigned count;
  long min, max, def;
  enum vc_style style;
};

#define VC_MAX_CHANNELS 2
static const char* const vc_source_items[] = {"Mic", "CD", "Line", "Mix"};
#define VC_SOURCE_ITEMS (sizeof(vc_source_items) / sizeof(vc_source_items[0]))

/* The card's elements in card order. Ranges differ so that level scaling shows. */
static const struct vc_def vc_defs[] = {
    {"Master Playback Volume", "Master", VC_INT, 2, 0, 87, 70, VC_ALWAYS},
    {"Master Playback Switch", "Master", VC_BOOL, 2, 0, 1, 1, VC_ALWAYS},
    {"PCM Playback Volume", "PCM", VC_INT, 2, 0, 255, 200, VC_ALWAYS},
    {"PCM Playback Switch", "PCM", VC_BOOL, 2, 0, 1, 1, VC_ALWAYS},
    {"Line Playback Volume", "Line", VC_INT, 2, 0, 31, 16, VC_ALWAYS},
    {"Line Playback Switch", "Line", VC_BOOL, 2, 0, 1, 1, VC_ALWAYS},
    {"Mic Playback Volume", "Mic", VC_INT, 1, 0, 31, 8, VC_ALWAYS},
    {"Mic Playback Switch", "Mic", VC_BOOL, 1, 0, 1, 0, VC_ALWAYS},
    {"CD Playback Volume", "CD", VC_INT, 2, 0, 31, 20, VC_ALWAYS},
    {"CD Playback Switch", "CD", VC_BOOL, 2, 0, 1, 1, VC_ALWAYS},
    {"Synth Playback Volume", "Synth", VC_INT, 2, 0, 127, 100, VC_ALWAYS},
    {"Synth Playback Switch", "Synth", VC_BOOL, 2, 0, 1, 1, VC_ALWAYS},
    {"Headphone Playback Volume", "Headphone", VC_INT, 2, 0, 63, 50, VC_ALWAYS},
    {"Headphone Playback Switch", "Headphone", VC_BOOL, 2, 0, 1, 1, VC_ALWAYS},
    {"Capture Volume", "Capture", VC_INT, 2, 0, 63, 40, VC_ALWAYS},
    {"Capture Switch", "Capture", VC_BOOL, 2, 0, 1, 1, VC_ALWAYS},
    {"Capture Source", "Capture Source", VC_ENUM, 1, 0, VC_SOURCE_ITEMS - 1, 0, VC_ENUM_ONLY},
    {"Mic Capture Switch", "Mic", VC_BOOL, 1, 0, 1, 1, VC_SWITCHES_ONLY},
    {"CD Capture Switch", "CD", VC_BOOL, 2, 0, 1, 0, VC_SWITCHES_ONLY},
    {"Line Capture Switch", "Line", VC_BOOL, 2, 0, 1, 0, VC_SWITCHES_ONLY},
};
#define VC_DEFS (sizeof(vc_defs) / sizeof(vc_defs[0]))

#define VC_RING_AFTER_READS 64

/* A one-entry io_uring whose only request is a poll on the private inotify descriptor.
 * When anything in the directory changes, the writer's own system call marks the
 * ring's memory, which we share: a flag that work waits for us (cooperative task
 * running, so the host program is never interrupted for it) or, on kernels without
 * that, the completion itself. So a read with nothing changed makes no system call. */
struct vc_ring {
  int fd; /* -1: no ring, each read reads the inotify descriptor instead */
  void* rings;
  size_t rings_len;
  struct io_uring_sqe* sqes;
  size_t sqes_len;
  unsigned *sq_tail, *sq_mask, *sq_array, *sq_flags;
  unsigned *cq_head, *cq_tail;
};

struct vcard {
  snd_ctl_ext_t ext;
  char* path;
  char* dir;
  const struct vc_def* elems[VC_DEFS]; /* the active elements, numid = position + 1 */
  unsigned nelems;
  long values[VC_DEFS][VC_MAX_CHANNELS];
  long notified[VC_DEFS][VC_MAX_CHANNELS]; /* what subscribers were last told */
  unsigned char pending[VC_DEFS];          /* VALUE events still to hand out */
  int loaded_fd; /* kept open so the loaded file's inode is not reused by a later file */
  int change_fd; /* private inotify on the directory: anything there may be a change */
  struct vc_ring ring;
  unsigned reads; /* looks at the directory before the ring was set up */
  struct stat loaded;
};

static int vc_same_file(const struct stat* a, const struct stat* b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino && a->st_size == b->st_size &&
         a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec;
}

static long vc_clamp(const struct vc_def* d, long v) {
  return v < d->min ? d->min : v > d->max ? d->max : v;
}

static void vc_set_defaults(struct vcard* vc) {
  for (unsigned i = 0; i < vc->nelems; i++)
    for (unsigned c = 0; c < VC_MAX_CHANNELS; c++) vc->values[i][c] = vc->elems[i]->def;
}

static int vc_find_name(const struct vcard* vc, const char* name) {
  for (unsigned i = 0; i < vc->nelems; i++)
    if (strcmp(vc->elems[i]->name, name) == 0) return (int)i;
  return -1;
}

static void vc_parse(struct vcard* vc, FILE* f) {
  char line[256];
  vc_set_defaults(vc);
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = '\0';
    char* eq = strrchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const int i = vc_find_name(vc, line);
    if (i < 0) continue;
    char* p = eq + 1;
    for (unsigned c = 0; c < vc->elems[i]->count && *p; c++) {
      char* end;
      const long v = strtol(p, &end, 10);
      if (end == p) break;
      vc->values[i][c] = vc_clamp(vc->elems[i], v);
      p = *end == ',' ? end + 1 : end;
    }
  }
}

static void vc_ring_close(struct vc_ring* r) {
  if (r->sqes) munmap(r->sqes, r->sqes_len);
  if (r->rings) munmap(r->rings, r->rings_len);
  if (r->fd >= 0) close(r->fd);
  memset(r, 0, sizeof *r);
  r->fd = -1;
}

/* Asks for one completion when fd is (or becomes) readable; 0 or -1. */
static int vc_ring_arm(struct vc_ring* r, int fd) {
  const unsigned tail = *r->sq_tail;
  const unsigned index = tail & *r->sq_mask;
  struct io_uring_sqe* sqe = &r->sqes[index];
  memset(sqe, 0, sizeof *sqe);
  sqe->opcode = IORING_OP_POLL_ADD;
  sqe->fd = fd;
  sqe->poll32_events = POLLIN;
  r->sq_array[index] = index;
  __atomic_store_n(r->sq_tail, tail + 1, __ATOMIC_RELEASE);
  return syscall(__NR_io_uring_enter, r->fd, 1, 0, 0, NULL, 0) == 1 ? 0 : -1;
}

/* A ring polling fd, or none (fd -1) where io_uring is not allowed. */
static void vc_ring_open(struct vc_ring* r, int fd) {
  struct io_uring_params p;
  memset(r, 0, sizeof *r);
  memset(&p, 0, sizeof p);
  p.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
  r->fd = (int)syscall(__NR_io_uring_setup, 1, &p);
  if (r->fd < 0) { /* before Linux 5.19 */
    memset(&p, 0, sizeof p);
    r->fd = (int)syscall(__NR_io_uring_setup, 1, &p);
  }
  if (r->fd < 0 || !(p.features & IORING_FEAT_SINGLE_MMAP)) goto fail;
  const size_t sq_len = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  const size_t cq_len = p.cq_off.cqes + p.cq_entries * sizeof(struct io_uring_cqe);
  r->rings_len = sq_len > cq_len ? sq_len : cq_len;
  r->rings = mmap(NULL, r->rings_len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r->fd,
                  IORING_OFF_SQ_RING);
  if (r->rings == MAP_FAILED) {
    r->rings = NULL;
    goto fail;
  }
  r->sqes_len = p.sq_entries * sizeof(struct io_uring_sqe);
  r->sqes = mmap(NULL, r->sqes_len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r->fd,
                 IORING_OFF_SQES);
  if (r->sqes == MAP_FAILED) {
    r->sqes = NULL;
    goto fail;
  }
  char* base = r->rings;
  r->sq_tail = (unsigned*)(base + p.sq_off.tail);
  r->sq_mask = (unsigned*)(base + p.sq_off.ring_mask);
  r->sq_array = (unsigned*)(base + p.sq_off.array);
  r->sq_flags = (unsigned*)(base + p.sq_off.flags);
  r->cq_head = (unsigned*)(base + p.cq_off.head);
  r->cq_tail = (unsigned*)(base + p.cq_off.tail);
  if (vc_ring_arm(r, fd) == 0) return;
fail:
  vc_ring_close(r);
}

/* 1 when the poll has completed or its completion waits to be posted. */
static int vc_ring_signalled(const struct vc_ring* r) {
  return *r->cq_head != __atomic_load_n(r->cq_tail, __ATOMIC_ACQUIRE) ||
         (__atomic_load_n(r->sq_flags, __ATOMIC_ACQUIRE) & IORING_SQ_TASKRUN) != 0;
}

/* Consumes the completions posted; 1 when there was one (the poll is then done). */
static int vc_ring_consume(struct vc_ring* r) {
  const unsigned head = *r->cq_head;
  const unsigned tail = __atomic_load_n(r->cq_tail, __ATOMIC_ACQUIRE);
  if (head == tail) return 0;
  __atomic_store_n(r->cq_head, tail, __ATOMIC_RELEASE);
  return 1;
}

/* Empties an inotify descriptor; 1 when anything had happened. */
static int vc_drain(int fd) {
  char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  int any = 0;
  while (read(fd, buf, sizeof buf) > 0) any = 1;
  return any;
}

static int vc_forget(struct vcard* vc, int err) {
  if (vc->loaded_fd >= 0) close(vc->loaded_fd);
  vc->loaded_fd = -1;
  return err;
}

/* 1 when the directory may have changed since the last look. The private inotify
 * descriptor is drained (and the ring's poll armed again) before the file is looked
 * at, so that a later change always shows. */
static int vc_changed(struct vcard* vc) {
  if (vc->change_fd < 0) return 1;
  if (vc->ring.fd < 0) {
    const int changed = vc_drain(vc->change_fd);
    /* A handle that keeps reading (a mixer's poll) gets a ring, armed now that the
     * descriptor is empty; a short-lived one (amixer) never pays for setting it up. */
    if (vc->reads < VC_RING_AFTER_READS && ++vc->reads == VC_RING_AFTER_READS)
      vc_ring_open(&vc->ring, vc->change_fd);
    return changed;
  }
  if (!vc_ring_signalled(&vc->ring)) return 0;
  /* This system call also lets the kernel post a completion that waited for us. */
  vc_drain(vc->change_fd);
  if (vc_ring_consume(&vc->ring) && vc_ring_arm(&vc->ring, vc->change_fd) < 0)
    vc_ring_close(&vc->ring);
  return 1;
}

/* Brings the values up to date with the file; -ENODEV once the file is gone. Between
 * changes this costs a look at the ring's completion queue in memory (or, without a
 * ring, one empty read of the inotify descriptor). Like the other functions a mixer's
 * poll runs, it is marked hot: the linker keeps them side by side. */
__attribute__((hot)) static int vc_refresh(struct vcard* vc) {
  if (!vc_changed(vc) && vc->loaded_fd >= 0) return 0;
  struct stat st;
  if (stat(vc->path, &st) < 0) return vc_forget(vc, -ENODEV);
  if (vc->loaded_fd >= 0 && vc_same_file(&st, &vc->loaded)) return 0;
  const int fd = open(vc->path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return vc_forget(vc, -ENODEV);
  FILE* f = fdopen(dup(fd), "r");
  if (!f) {
    close(fd);
    return -ENOMEM;
  }
  vc_parse(vc, f);
  fclose(f);
  if (vc->loaded_fd >= 0) close(vc->loaded_fd);
  vc->loaded_fd = fd;
  fstat(fd, &vc->loaded);
  return 0;
}

static int vc_save(struct vcard* vc) {
  const size_t len = strlen(vc->path);
  char* tmp = malloc(len + 8);
  if (!tmp) return -ENOMEM;
  memcpy(tmp, vc->path, len);
  memcpy(tmp + len, ".XXXXXX", 8);
  const int fd = mkostemp(tmp, O_CLOEXEC);
  if (fd < 0) {
    free(tmp);
    return -errno;
  }
  fchmod(fd, 0644);
  FILE* f = fdopen(dup(fd), "w");
  int err = f ? 0 : -ENOMEM;
  for (unsigned i = 0; f && i < vc->nelems; i++) {
    fprintf(f, "%s=", vc->elems[i]->name);
    for (unsigned c = 0; c < vc->elems[i]->count; c++)
      fprintf(f, c ? ",%ld" : "%ld", vc->values[i][c]);
    fputc('\n', f);
  }
  if (f && fclose(f) != 0) err = -EIO;
  if (!err && rename(tmp, vc->path) < 0) err = -errno;
  if (err) {
    unlink(tmp);
    close(fd);
  } else {
    if (vc->loaded_fd >= 0) close(vc->loaded_fd);
    vc->loaded_fd = fd;
    fstat(fd, &vc->loaded);
  }
  free(tmp);
  return err;
}

/* Writers lock the directory so that two processes never lose each other's change.
 * A signal (a host program's timer) may interrupt the wait: wait again. */
static int vc_lock(const struct vcard* vc) {
  const int fd = open(vc->dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -ENODEV;
  int err;
  while ((err = flock(fd, LOCK_EX)) < 0 && errno == EINTR) {
  }
  if (err < 0) {
    err = -errno;
    close(fd);
    return err;
  }
  return fd;
}

/* What a writer killed inside vc_save left behind: "<state>.XXXXXX". Counts them, and
 * removes them when asked to, which is done under the lock, when no writer can be
 * inside vc_save. */
static int vc_leftovers(const struct vcard* vc, int remove) {
  const char* base = strrchr(vc->path, '/') + 1;
  const size_t len = strlen(base);
  DIR* dir = opendir(vc->dir);
  if (!dir) return 0;
  int found = 0;
  for (struct dirent* e; (e = readdir(dir)) != NULL;) {
    const char* name = e->d_name;
    if (strlen(name) != len + 7 || strncmp(name, base, len) != 0 || name[len] != '.') continue;
    int temp = 1;
    for (size_t i = len + 1; i < len + 7; i++)
      if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z') ||
            (name[i] >= 'A' && name[i] <= 'Z')))
        temp = 0;
    if (!temp) continue;
    found++;
    if (remove) unlinkat(dirfd(dir), name, 0);
  }
  closedir(dir);
  return found;
}

static void vc_unlock(int fd) {
  flock(fd, LOCK_UN);
  close(fd);
}

static int vc_elem_count(snd_ctl_ext_t* ext) {
  const struct vcard* vc = ext->private_data;
  return (int)vc->nelems;
}

__attribute__((hot)) static int vc_elem_list(snd_ctl_ext_t* ext, unsigned int offset,
                                             snd_ctl_elem_id_t* id) {
  const struct vcard* vc = ext->private_data;
  if (offset >= vc->nelems) return -EINVAL;
  snd_ctl_elem_id_set_numid(id, offset + 1);
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, vc->elems[offset]->name);
  return 0;
}

__attribute__((hot)) static snd_ctl_ext_key_t vc_find_elem(snd_ctl_ext_t* ext,
                                                           const snd_ctl_elem_id_t* id) {
  const struct vcard* vc = ext->private_data;
  const unsigned numid = snd_ctl_elem_id_get_numid(id);
  if (numid > 0 && numid <= vc->nelems) return numid - 1;
  if (snd_ctl_elem_id_get_interface(id) != SND_CTL_ELEM_IFACE_MIXER ||
      snd_ctl_elem_id_get_index(id) != 0)
    return SND_CTL_EXT_KEY_NOT_FOUND;
  const int i = vc_find_name(vc, snd_ctl_elem_id_get_name(id));
  return i < 0 ? SND_CTL_EXT_KEY_NOT_FOUND : (snd_ctl_ext_key_t)i;
}

__attribute__((hot)) static int vc_get_attribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key,
                                                 int* type, unsigned int* acc,
                                                 unsigned int* count) {
  const struct vcard* vc = ext->private_data;
  const struct vc_def* d = vc->elems[key];
  *type = d->kind == VC_INT    ? SND_CTL_ELEM_TYPE_INTEGER
          : d->kind == VC_BOOL ? SND_CTL_ELEM_TYPE_BOOLEAN
                               : SND_CTL_ELEM_TYPE_ENUMERATED;
  *acc = SND_CTL_EXT_ACCESS_READWRITE;
  *count = d->count;
  return 0;
}

static int vc_get_integer_info(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax,
                               long* istep) {
  const struct vcard* vc = ext->private_data;
  *imin = vc->elems[key]->min;
  *imax = vc->elems[key]->max;
  *istep = 1;
  return 0;
}

static int vc_get_enumerated_info(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items) {
  (void)ext;
  (void)key;
  *items = VC_SOURCE_ITEMS;
  return 0;
}

static int vc_get_enumerated_name(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int item,
                                  char* name, size_t name_max_len) {
  (void)ext;
  (void)key;
  if (item >= VC_SOURCE_ITEMS) return -EINVAL;
  snprintf(name, name_max_len, "%s", vc_source_items[item]);
  return 0;
}

__attribute__((hot)) static int vc_read_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key,
                                                long* value) {
  struct vcard* vc = ext->private_data;
  const int err = vc_refresh(vc);
  if (err < 0) return err;
  for (unsigned c = 0; c < vc->elems[key]->count; c++) value[c] = vc->values[key][c];
  return 0;
}

__attribute__((hot)) static int vc_read_enumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key,
                                                   unsigned int* items) {
  struct vcard* vc = ext->private_data;
  const int err = vc_refresh(vc);
  if (err < 0) return err;
  items[0] = (unsigned int)vc->values[key][0];
  return 0;
}

/* Stores new values under the lock; answers 1 when something changed, as drivers do. */
static int vc_write(struct vcard* vc, snd_ctl_ext_key_t key, const long* value) {
  const struct vc_def* d = vc->elems[key];
  for (unsigned c = 0; c < d->count; c++)
    if (value[c] < d->min || value[c] > d->max) return -EINVAL;
  const int lock = vc_lock(vc);
  if (lock < 0) return lock;
  int err = vc_refresh(vc);
  int changed = 0;
  for (unsigned c = 0; !err && c < d->count; c++) {
    changed |= vc->values[key][c] != value[c];
    vc->values[key][c] = value[c];
  }
  if (!err && changed) err = vc_save(vc);
  vc_unlock(lock);
  return err < 0 ? err : changed;
}

static int vc_write_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  return vc_write(ext->private_data, key, value);
}

static int vc_write_enumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items) {
  const long value = (long)items[0];
  return vc_write(ext->private_data, key, &value);
}

static void vc_subscribe_events(snd_ctl_ext_t* ext, int subscribe) {
  struct vcard* vc = ext->private_data;
  if (!subscribe) return;
  vc_refresh(vc);
  memcpy(vc->notified, vc->values, sizeof vc->values);
  memset(vc->pending, 0, sizeof vc->pending);
}

/* 1 when the directory holds the test file `name`, with one byte appended to it. */
static int vc_tally(const struct vcard* vc, const char* name) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s", vc->dir, name);
  const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t written = write(fd, "!", 1);
  close(fd);
  return written == 1;
}

static int vc_read_event(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* event_mask) {
  struct vcard* vc = ext->private_data;
  if (vc_tally(vc, "fail-events")) return -EIO;
  vc_drain(ext->poll_fd);
  const int err = vc_refresh(vc);
  if (err < 0) return err;
  for (unsigned i = 0; i < vc->nelems; i++) {
    if (memcmp(vc->notified[i], vc->values[i], sizeof vc->values[i]) != 0) vc->pending[i] = 1;
  }
  memcpy(vc->notified, vc->values, sizeof vc->values);
  for (unsigned i = 0; i < vc->nelems; i++) {
    if (!vc->pending[i]) continue;
    vc->pending[i] = 0;
    snd_ctl_elem_id_set_numid(id, i + 1);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, vc->elems[i]->name);
    *event_mask = SND_CTL_EVENT_MASK_VALUE;
    return 1;
  }
  return -EAGAIN;
}

static void vc_free(struct vcard* vc) {
  vc_ring_close(&vc->ring);
  if (vc->ext.poll_fd >= 0) close(vc->ext.poll_fd);
  if (vc->change_fd >= 0) close(vc->change_fd);
  if (vc->loaded_fd >= 0) close(vc->loaded_fd);
  free(vc->path);
  free(vc->dir);
  free(vc);
}

static void vc_close(snd_ctl_ext_t* ext) {
  vc_free(ext->private_data);
}

static const snd_ctl_ext_callback_t vc_callback = {
    .close = vc_close,
    .elem_count = vc_elem_count,
    .elem_list = vc_elem_list,
    .find_elem = vc_find_elem,
    .get_attribute = vc_get_attribute,
    .get_integer_info = vc_get_integer_info,
    .get_enumerated_info = vc_get_enumerated_info,
    .get_enumerated_name = vc_get_enumerated_name,
    .read_integer = vc_read_integer,
    .read_enumerated = vc_read_enumerated,
    .write_integer = vc_write_integer,
    .write_enumerated = vc_write_enumerated,
    .subscribe_events = vc_subscribe_events,
    .read_event = vc_read_event,
};

/* True when base is one of the comma-separated names in list. */
static int vc_listed(const char* list, const char* base) {
  const size_t n = strlen(base);
  for (const char* p = list; p && *p;) {
    while (*p == ' ' || *p == ',') p++;
    const size_t len = strcspn(p, ",");
    size_t trimmed = len;
    while (trimmed > 0 && p[trimmed - 1] == ' ') trimmed--;
    if (trimmed == n && strncmp(p, base, n) == 0) return 1;
    p += len;
  }
  return 0;
}

static int vc_string_option(snd_config_t* n, const char** out) {
  if (snd_config_get_string(n, out) < 0) {
    SNDERR("vcard: string expected");
    return -EINVAL;
  }
  return 0;
}

SND_CTL_PLUGIN_DEFINE_FUNC(vcard) {
  (void)root;
  const char *file = NULL, *omit = NULL, *capture = "enum", *card_name = "Virtual Card";
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
    const char** target = strcmp(id, "file") == 0      ? &file
                          : strcmp(id, "omit") == 0    ? &omit
                          : strcmp(id, "capture") == 0 ? &capture
                          : strcmp(id, "name") == 0    ? &card_name
                                                       : NULL;
    if (!target) {
      SNDERR("vcard: unknown field %s", id);
      return -EINVAL;
    }
    if (vc_string_option(n, target) < 0) return -EINVAL;
  }
  if (!file || file[0] != '/') {
    SNDERR("vcard: an absolute state file path is required");
    return -EINVAL;
  }
  const int switches = strcmp(capture, "switches") == 0;

  struct vcard* vc = calloc(1, sizeof *vc);
  if (!vc) return -ENOMEM;
  vc->loaded_fd = -1;
  vc->change_fd = -1;
  vc->ring.fd = -1;
  vc->ext.poll_fd = -1;
  vc->path = strdup(file);
  vc->dir = strdup(file);
  if (!vc->path || !vc->dir) {
    vc_free(vc);
    return -ENOMEM;
  }
  *strrchr(vc->dir, '/') = '\0';
  if (vc->dir[0] == '\0') strcpy(vc->dir, "/");

  for (unsigned d = 0; d < VC_DEFS; d++) {
    const struct vc_def* def = &vc_defs[d];
    if ((def->style == VC_ENUM_ONLY && switches) || (def->style == VC_SWITCHES_ONLY && !switches))
      continue;
    if (omit && vc_listed(omit, def->base)) continue;
    vc->elems[vc->nelems++] = def;
  }

  /* The card exists while its directory does; a first open writes the defaults. */
  struct stat st;
  if (stat(vc->dir, &st) < 0 || !S_ISDIR(st.st_mode)) {
    vc_free(vc);
    return -ENODEV;
  }
  int err = 0;
  vc_tally(vc, "count-opens");
  /* The lock is taken only when there is something to do under it (a temporary file
   * seen here may also be a live writer's: under the lock it is gone or left over). */
  if (vc_leftovers(vc, 0) > 0 || stat(vc->path, &st) < 0) {
    const int lock = vc_lock(vc);
    if (lock < 0) {
      err = lock;
    } else {
      vc_leftovers(vc, 1);
      if (stat(vc->path, &st) < 0) {
        vc_set_defaults(vc);
        err = vc_save(vc);
      }
      vc_unlock(lock);
    }
  }
  /* Both watches exist before the first load, so no change can slip in between. */
  const uint32_t mask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
  if (!err) {
    vc->ext.poll_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (vc->ext.poll_fd < 0 || inotify_add_watch(vc->ext.poll_fd, vc->dir, mask) < 0) err = -errno;
  }
  if (!err) {
    /* Without the private watch every read looks at the file itself. */
    vc->change_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (vc->change_fd >= 0 && inotify_add_watch(vc->change_fd, vc->dir, mask) < 0) {
      close(vc->change_fd);
      vc->change_fd = -1;
    }
  }
  if (!err) err = vc_refresh(vc);
  if (err) {
    vc_free(vc);
    return err;
  }

  vc->ext.version = SND_CTL_EXT_VERSION;
  vc->ext.card_idx = 0;
  snprintf(vc->ext.id, sizeof vc->ext.id, "vcard");
  snprintf(vc->ext.driver, sizeof vc->ext.driver, "vcard");
  snprintf(vc->ext.name, sizeof vc->ext.name, "%s", card_name);
  snprintf(vc->ext.longname, sizeof vc->ext.longname, "%s (state in %s)", card_name, vc->dir);
  snprintf(vc->ext.mixername, sizeof vc->ext.mixername, "Tarnwick virtual mixer");
  vc->ext.callback = &vc_callback;
  vc->ext.private_data = vc;
  err = snd_ctl_ext_create(&vc->ext, name, mode);
  if (err < 0) {
    vc_free(vc);
    return err;
  }
  *handlep = vc->ext.handle;
  return 0;
}

SND_CTL_PLUGIN_SYMBOL(vcard);
