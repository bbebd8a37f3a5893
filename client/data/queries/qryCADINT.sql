select
  i.controle, i.cadint_ic,
  i.item,i.codforn, i.cod, i.codi, i.descricao, i.prec, i.qtdade,
  i.variacao, i.vdtr, i.tamanho,   i.desconto_valor
from
 cadint i
 inner join cadnot c on i.controle = c.controle and i.cadint_ic = c.cadnot_ic
where
 c.clie = :cliente
 and
 c.data between :ini and :fim
order by
 i.controle, i.cadint_ic,i.item