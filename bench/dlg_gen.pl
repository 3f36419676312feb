#!/usr/bin/perl
# Writes a synthetic game for the dialogue benchmark: an empty CHITIN.KEY, a
# dialog.tlk of STRINGS entries and COUNT dialogues of realistic size in override/
# (10 to 60 states, 1 to 4 answers each, trigger and action texts as mods write
# them). Usage: dlg_gen.pl DIR COUNT STRINGS
use strict;
use warnings;
no warnings "redundant";  # the formats take fewer numbers than are offered

my ($dir, $count, $strings) = @ARGV;
die "usage: dlg_gen.pl DIR COUNT STRINGS\n" unless defined $strings;
srand(1);
mkdir $dir;
mkdir "$dir/override";

sub write_file {
  my ($path, $bytes) = @_;
  open(my $fh, '>:raw', $path) or die "$path: $!";
  print $fh $bytes;
  close $fh;
}

write_file("$dir/CHITIN.KEY", "KEY V1  " . pack('V4', 0, 0, 24, 24));

my @words = qw(the a you I we they sword gold ale road night friend enemy temple
  guard ship city forest wizard quest reward danger help know see take give
  here there now never always perhaps indeed well);
sub sentence {
  my $n = 4 + int(rand(16));
  my $s = join(' ', map { $words[int(rand(@words))] } 1 .. $n);
  return ucfirst($s) . (rand() < 0.3 ? '?' : '.');
}

my ($records, $texts) = ('', '');
for my $i (0 .. $strings - 1) {
  my $text = sentence();
  my $sound = rand() < 0.1 ? sprintf("SND%05d", $i % 100000) : '';
  $records .= pack('v a8 V V V V', 7, $sound, 0, 0, length($texts), length($text));
  $texts .= $text;
}
write_file("$dir/dialog.tlk",
           "TLK V1  " . pack('v V V', 0, $strings, 18 + 26 * $strings) . $records . $texts);

my @triggers = (
  'NumTimesTalkedTo(0)', 'Global("BenchQuest%d","GLOBAL",%d)',
  'PartyHasItem("MISC%02d")', 'CheckStatGT(LastTalkedToBy,%d,CHR)',
  '!InParty("Imoen")', 'Dead("bandit%d")', 'AreaCheck("AR%04d")',
);
my @actions = (
  'SetGlobal("BenchQuest%d","GLOBAL",%d)', 'GiveItemCreate("MISC%02d",Player1,1,0,0)',
  'AddexperienceParty(%d)', 'EscapeArea()', 'Enemy()', 'TakePartyGold(%d)',
  'ActionOverride("guard%d",MoveToPoint([%d.%d]))',
);
sub script_text {
  my ($list) = @_;
  my $lines = 1 + int(rand(3));
  my $out = '';
  for (1 .. $lines) {
    my $form = $list->[int(rand(@$list))];
    my @n = map { int(rand(100)) } 1 .. 3;
    $out .= sprintf($form, @n) . "\r\n";
  }
  return $out;
}

for my $f (1 .. $count) {
  my $name = sprintf("BD%04d", $f);
  my $nstates = 10 + int(rand(51));
  my (@states, @trans, @strig, @ttrig, @acts);
  for my $s (0 .. $nstates - 1) {
    my $ntrans = 1 + int(rand(4));
    my $trig = rand() < 0.4 ? scalar(@strig) : -1;
    push @strig, script_text(\@triggers) if $trig >= 0;
    push @states, [int(rand($strings)), scalar(@trans), $ntrans, $trig];
    for (1 .. $ntrans) {
      my $flags = 1;
      my ($tt, $aa) = (0, 0);
      if (rand() < 0.3) { $flags |= 2; $tt = scalar(@ttrig); push @ttrig, script_text(\@triggers); }
      if (rand() < 0.4) { $flags |= 4; $aa = scalar(@acts); push @acts, script_text(\@actions); }
      if (rand() < 0.05) { $flags |= 16 | (rand() < 0.5 ? 64 : 256); }
      my ($next, $state) = ('', 0);
      if (rand() < 0.3) { $flags |= 8; }
      elsif (rand() < 0.1) { $next = sprintf("BD%04d", 1 + int(rand($count))); $state = int(rand(10)); }
      else { $next = $name; $state = int(rand($nstates)); }
      push @trans, [$flags, int(rand($strings)), int(rand($strings)), $tt, $aa, $next, $state];
    }
  }
  my $so = 52;
  my $to = $so + 16 * @states;
  my $sto = $to + 32 * @trans;
  my $tto = $sto + 8 * @strig;
  my $ao = $tto + 8 * @ttrig;
  my $xo = $ao + 8 * @acts;
  my $out = "DLG V1.0" . pack('V11', scalar(@states), $so, scalar(@trans), $to, $sto,
                              scalar(@strig), $tto, scalar(@ttrig), $ao, scalar(@acts), 0);
  $out .= pack('V4', @$_) for @states;
  $out .= pack('V5 a8 V', @$_) for @trans;
  my $area = '';
  for my $table (\@strig, \@ttrig, \@acts) {
    for my $text (@$table) {
      $out .= pack('V2', $xo + length($area), length($text));
      $area .= $text;
    }
  }
  write_file("$dir/override/$name.DLG", $out . $area);
}
