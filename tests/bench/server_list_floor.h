#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The floor of filling the server list, in plain C with POSIX calls: the master's list over TCP,
 * then every listed server asked over UDP a bounded number at a time, as the program does. */

/* A server a master lists: its IPv4 address in host byte order and its query port. */
struct server_list_entry {
    unsigned int ipv4;
    unsigned short port;
};

/* Writes the answer to the master's challenge (NUL-terminated, at most capacity bytes with the
 * NUL) and returns its length, or -1. */
typedef int (*server_list_answer_fn)(const char *challenge, char *answer, int capacity, void *context);

/* Asks the master on 127.0.0.1:master_port for the servers of `game` ("ut"): reads the challenge,
 * sends the validation and the list request in one write, reads until "\final\" or the close,
 * then takes every "\ip\A.B.C.D:PORT" entry, at most `capacity`. Returns how many, or -1 when the
 * exchange failed. Every read is bounded: at most 2 MiB from the master, 10 s in all. */
int server_list_master_floor(unsigned short master_port, const char *game, server_list_answer_fn answer,
                             void *context, struct server_list_entry *entries, int capacity);

/* Asks every entry "\info\\rules\\players\" from one UDP socket, at most in_flight at once: each
 * reply that ends in "\final\", from the address and port asked, closes its question and sends
 * the next; a question unanswered after answer_ms ends without answer. Returns the elapsed
 * milliseconds; adds the reply bytes read to *bytes_read and the servers answered to *answered. */
double server_list_poll_floor(const struct server_list_entry *entries, int count, int in_flight,
                              int answer_ms, long *bytes_read, int *answered);

#ifdef __cplusplus
}
#endif
