/* The plain C floors the server list is measured against: one TCP exchange with the master, then
 * one UDP socket asking every server with a bounded number of questions open, poll() waking it. */
#define _GNU_SOURCE
#include "server_list_floor.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Runs the two halves of a server list refresh on non-blocking sockets, with poll() doing all the
   waiting. The master half connects, waits for the challenge, has the caller's callback answer it,
   sends the request and gathers the list in one buffer before parsing it into entries. The query
   half takes such an entry array and keeps a fixed set of slots busy, refilling each from a shared
   cursor as its question is answered or expires. Both measure against absolute deadlines in
   monotonic nanoseconds, so repeated short waits cannot stretch a limit. */
#define MASTER_BUDGET (2 * 1024 * 1024)
#define MASTER_LIMIT_MS 10000
#define CHALLENGE_LENGTH 6

/* Arrays rather than pointers, so sizeof less one gives the length without the NUL, which is
   neither sent nor searched for. */
static const char kQuestion[] = "\\info\\\\rules\\\\players\\";
static const char kFinal[] = "\\final\\";

/* The monotonic clock does not jump when the system time is set, so deadlines and the elapsed
   figure stay true. */
static long long now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* Rounds up: 1,500,000 ns left gives 2 ms. Rounding down would turn the last fraction of a
   millisecond into a zero timeout and make callers spin until the deadline. A passed deadline
   gives 0, never a negative number, which poll() would take as "wait for ever". */
static int remaining_ms(long long deadline)
{
    const long long left = deadline - now_ns();
    return left <= 0 ? 0 : (int)((left + 999999) / 1000000);
}

static struct sockaddr_in loopback(unsigned short port)
{
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

/* Reads what is there into buffer[*used..capacity), waiting up to the deadline. 1 on bytes, 0 on
 * the close, -1 on an error, the deadline or a full buffer. */
static int read_some(int fd, char *buffer, size_t *used, size_t capacity, long long deadline)
{
    if (*used >= capacity)
        return -1;
    struct pollfd waiting = {fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, remaining_ms(deadline));
    if (ready <= 0)
        return -1;
    const ssize_t got = recv(fd, buffer + *used, capacity - *used, 0);
    /* An interrupted or empty read also returns 1, with *used unchanged: the caller finds nothing
       new and calls again, still held to the same deadline. */
    if (got < 0)
        return errno == EINTR || errno == EAGAIN ? 1 : -1;
    if (got == 0)
        return 0;
    *used += (size_t)got;
    return 1;
}

/* A non-blocking send may take only part of the bytes, so it loops until all are gone. Returns 0
   then, or -1 on an error or the deadline. */
static int send_all(int fd, const char *bytes, size_t size, long long deadline)
{
    while (size > 0) {
        struct pollfd waiting = {fd, POLLOUT, 0};
        if (poll(&waiting, 1, remaining_ms(deadline)) <= 0)
            return -1;
        /* MSG_NOSIGNAL makes a connection closed by the peer an error return instead of a SIGPIPE
           that would end the process. */
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return -1;
        }
        bytes += sent;
        size -= (size_t)sent;
    }
    return 0;
}

/* Reads a decimal number of at most `digits` digits and at most `limit` at *at, moving past it. */
static int read_number(const char **at, const char *end, int digits, long limit, long *value)
{
    const char *p = *at;
    long number = 0;
    int count = 0;
    /* Stops at the digit limit, so the number cannot overflow. For "1234" with three digits it
       takes 123 and leaves "4", which then fails the caller's check for a separator. */
    while (p < end && *p >= '0' && *p <= '9' && count < digits) {
        number = number * 10 + (*p - '0');
        ++p;
        ++count;
    }
    /* On failure neither *at nor *value is changed. */
    if (count == 0 || number > limit)
        return -1;
    *at = p;
    *value = number;
    return 0;
}

/* Takes every "\ip\A.B.C.D:PORT" entry of the list. */
static int parse_entries(const char *list, size_t size, struct server_list_entry *entries, int capacity)
{
    static const char kIp[] = "\\ip\\";
    const char *end = list + size;
    const char *at = list;
    int count = 0;
    while (count < capacity) {
        const char *found = memmem(at, (size_t)(end - at), kIp, sizeof kIp - 1);
        if (!found)
            break;
        /* The search resumes from here or further on, so a malformed entry is skipped and the scan
           still moves forward. */
        at = found + sizeof kIp - 1;
        unsigned int ipv4 = 0;
        long octet = 0, port = 0;
        int ok = 1;
        for (int i = 0; i < 4 && ok; ++i) {
            if (i > 0) {
                if (at >= end || *at != '.') {
                    ok = 0;
                    break;
                }
                ++at;
            }
            ok = read_number(&at, end, 3, 255, &octet) == 0;
            ipv4 = (ipv4 << 8) | (unsigned int)octet;
        }
        if (!ok || at >= end || *at != ':')
            continue;
        ++at;
        if (read_number(&at, end, 5, 65535, &port) != 0 || port == 0)
            continue;
        entries[count].ipv4 = ipv4;
        entries[count].port = (unsigned short)port;
        ++count;
    }
    return count;
}

int server_list_master_floor(unsigned short master_port, const char *game, server_list_answer_fn answer,
                             void *context, struct server_list_entry *entries, int capacity)
{
    static const char kSecure[] = "\\secure\\";
    const long long deadline = now_ns() + (long long)MASTER_LIMIT_MS * 1000000LL;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    /* Stays -1 until the list is parsed, so every jump to done reports failure. */
    int count = -1;
    char *buffer = malloc(MASTER_BUDGET);
    const struct sockaddr_in master = loopback(master_port);
    if (!buffer)
        goto done;
    /* A non-blocking connect normally reports EINPROGRESS. The socket turning writable only says
       the attempt has ended; SO_ERROR tells whether it succeeded. */
    if (connect(fd, (const struct sockaddr *)&master, sizeof master) != 0) {
        if (errno != EINPROGRESS)
            goto done;
        struct pollfd waiting = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (poll(&waiting, 1, remaining_ms(deadline)) <= 0 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            goto done;
    }

    /* The greeting: "\basic\\secure\" and the challenge's six characters. */
    size_t used = 0;
    const char *challenge = NULL;
    while (!challenge) {
        /* The greeting must fit in 4096 bytes; a close before the whole challenge has come counts
           as failure. */
        if (read_some(fd, buffer, &used, 4096, deadline) != 1)
            goto done;
        const char *secure = memmem(buffer, used, kSecure, sizeof kSecure - 1);
        /* The marker alone is not enough: all six characters after it must have arrived, since TCP
           may split the greeting anywhere. */
        if (secure && (size_t)(secure - buffer) + sizeof kSecure - 1 + CHALLENGE_LENGTH <= used)
            challenge = secure + sizeof kSecure - 1;
    }
    char challengeText[CHALLENGE_LENGTH + 1];
    memcpy(challengeText, challenge, CHALLENGE_LENGTH);
    challengeText[CHALLENGE_LENGTH] = '\0';
    char response[64];
    if (answer(challengeText, response, (int)sizeof response, context) < 0)
        goto done;
    char request[256];
    const int length =
        snprintf(request, sizeof request,
                 "\\gamename\\%s\\location\\0\\validate\\%s\\final\\\\list\\\\gamename\\%s\\final\\", game,
                 response, game);
    /* snprintf returns the length it wanted, so a value of 256 or more means the request was cut
       short and must not be sent. */
    if (length <= 0 || (size_t)length >= sizeof request ||
        send_all(fd, request, (size_t)length, deadline) != 0)
        goto done;

    /* The list, after whatever followed the challenge in the greeting (the stand-in master the
     * bench asks sends nothing there). */
    const size_t listStart = (size_t)(challenge - buffer) + CHALLENGE_LENGTH;
    size_t searched = listStart;
    for (;;) {
        const int got = read_some(fd, buffer, &used, MASTER_BUDGET, deadline);
        if (got < 0)
            goto done;
        /* Looks again only where a "\final\" could have begun since the last look. */
        const size_t from =
            searched >= listStart + sizeof kFinal - 2 ? searched - (sizeof kFinal - 2) : listStart;
        /* A close ends the list just as the marker does. The marker has 7 characters, so at most 6
           can have come before the last look: with 10 list bytes already searched, the next look
           starts at byte 4. */
        if (got == 0 || memmem(buffer + from, used - from, kFinal, sizeof kFinal - 1))
            break;
        searched = used;
    }
    count = parse_entries(buffer + listStart, used - listStart, entries, capacity);

done:
    free(buffer);
    close(fd);
    return count;
}

struct open_question {
    int entry;          /* -1 when the slot is free */
    long long deadline; /* ns */
    long bytes;
    struct sockaddr_in to;
};

/* Sends the question to the next entry into the slot; moves past entries it cannot send to. */
static void send_next(int fd, const struct server_list_entry *entries, int count, int *next,
                      struct open_question *slot, long long limit_ns, int *open)
{
    /* Marks the slot free first, so it stays free when the entries run out. *open counts the slots
       in use and rises only on a full send; callers lower it before refilling a slot. */
    slot->entry = -1;
    while (*next < count) {
        const struct server_list_entry *entry = &entries[(*next)++];
        slot->to = loopback(entry->port);
        slot->to.sin_addr.s_addr = htonl(entry->ipv4);
        if (sendto(fd, kQuestion, sizeof kQuestion - 1, 0, (const struct sockaddr *)&slot->to,
                   sizeof slot->to) == (ssize_t)(sizeof kQuestion - 1)) {
            slot->entry = (int)(entry - entries);
            slot->deadline = now_ns() + limit_ns;
            slot->bytes = 0;
            ++*open;
            return;
        }
    }
}

double server_list_poll_floor(const struct server_list_entry *entries, int count, int in_flight,
                              int answer_ms, long *bytes_read, int *answered)
{
    const long long start = now_ns();
    const long long limit_ns = (long long)answer_ms * 1000000LL;
    if (in_flight <= 0)
        return -1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    /* Zeroed slots would read as asking entry 0, so each one must pass through send_next before
       the loop below looks at it. */
    struct open_question *slots = calloc((size_t)in_flight, sizeof *slots);
    if (!slots) {
        close(fd);
        return -1;
    }
    int next = 0, open = 0;
    for (int i = 0; i < in_flight; ++i)
        send_next(fd, entries, count, &next, &slots[i], limit_ns, &open);

    /* Larger than any UDP payload over IPv4, so no reply is truncated. */
    char packet[65536];
    /* With 3 entries and 2 slots, entries 0 and 1 go out at once and entry 2 takes whichever slot
       ends first. The loop ends when no slot could be refilled. */
    while (open > 0) {
        long long soonest = -1;
        for (int i = 0; i < in_flight; ++i)
            if (slots[i].entry >= 0 && (soonest < 0 || slots[i].deadline < soonest))
                soonest = slots[i].deadline;
        struct pollfd waiting = {fd, POLLIN, 0};
        /* Sleeps until a reply or the earliest expiry. An open question guarantees that soonest
           was set. */
        const int ready = poll(&waiting, 1, remaining_ms(soonest));
        if (ready > 0) {
            /* Drains every waiting datagram before the next poll(). */
            for (;;) {
                struct sockaddr_in from;
                socklen_t length = sizeof from;
                const ssize_t got =
                    recvfrom(fd, packet, sizeof packet, MSG_DONTWAIT, (struct sockaddr *)&from, &length);
                if (got < 0)
                    break;
                for (int i = 0; i < in_flight; ++i) {
                    struct open_question *slot = &slots[i];
                    /* Both sides are in network byte order. A datagram matching no open question,
                       such as a reply after its question expired, is dropped uncounted. */
                    if (slot->entry < 0 || slot->to.sin_port != from.sin_port ||
                        slot->to.sin_addr.s_addr != from.sin_addr.s_addr)
                        continue;
                    slot->bytes += got;
                    *bytes_read += got;
                    /* A datagram without the marker adds its bytes but leaves the question open,
                       with its deadline unchanged. */
                    if (memmem(packet, (size_t)got, kFinal, sizeof kFinal - 1)) {
                        ++*answered;
                        --open;
                        send_next(fd, entries, count, &next, slot, limit_ns, &open);
                    }
                    break;
                }
            }
        }
        /* Expiry is checked after the draining, so a reply already received wins over a deadline
           that has just passed. */
        const long long now = now_ns();
        for (int i = 0; i < in_flight; ++i) {
            if (slots[i].entry >= 0 && slots[i].deadline <= now) {
                --open;
                send_next(fd, entries, count, &next, &slots[i], limit_ns, &open);
            }
        }
    }
    free(slots);
    close(fd);
    return (double)(now_ns() - start) / 1e6;
}
