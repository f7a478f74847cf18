#!/usr/bin/perl
# Clang's thread-safety analysis over a compile database: every file is parsed (syntax only,
# nothing is generated) with the build's own flags, and any -Wthread-safety warning fails.
# Usage: thread_safety_lint.pl COMPILE_COMMANDS_JSON JOBS [REGEX]: with REGEX, only the files
# whose path matches it.
use strict;
use warnings;
use JSON::PP;
use Text::ParseWords qw(shellwords);

my ($db, $jobs, $only) = @ARGV;
die "usage: $0 compile_commands.json jobs [regex]\n" unless $db && $jobs;
open(my $in, '<', $db) or die "$db: $!\n";
my $entries = decode_json(do { local $/; <$in> });
close($in);

# Only the compiler's own arguments are kept: the output file goes, the warnings are clang's
# thread-safety ones alone (the build's -Werror keeps them errors).
my @commands;
for my $entry (@$entries) {
  next unless $entry->{file} =~ /\.cc$/;  # C++ only (the build also compiles generated C)
  next if defined($only) && $entry->{file} !~ /$only/;
  my @args = $entry->{arguments} ? @{$entry->{arguments}} : shellwords($entry->{command});
  shift @args;  # the compiler
  my @kept;
  while (@args) {
    my $arg = shift @args;
    if ($arg eq '-o') { shift @args; next; }
    next if $arg =~ /^-W(?!l,)/ || $arg eq '-c';
    push @kept, $arg;
  }
  push @commands, [$entry->{directory},
                   ['clang++', '-fsyntax-only', '-Wno-everything', '-Wthread-safety', '-Werror',
                    @kept]];
}

my ($running, $failed) = (0, 0);
my %file_of;
sub reap {
  my $pid = wait();
  return if $pid < 0;
  $running--;
  if ($?) {
    $failed++;
    print STDERR "./dev lint: $file_of{$pid} fails the thread-safety analysis\n";
  }
}
for my $command (@commands) {
  reap() while $running >= $jobs;
  my ($dir, $argv) = @$command;
  my $pid = fork();
  die "fork: $!\n" unless defined $pid;
  if ($pid == 0) {
    chdir($dir) or die "$dir: $!\n";
    exec(@$argv) or die "clang++: $!\n";
  }
  $file_of{$pid} = $argv->[-1];
  $running++;
}
reap() while $running > 0;
printf "%d files checked, %d failing\n", scalar(@commands), $failed;
exit($failed ? 1 : 0);
